// begin, chunk and install on real files, with installers signed by a key made for the test.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/dispatcher.hpp"
#include "main/update.hpp"
#include "shell/testing.hpp"
#include "signer.hpp"

namespace varni::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Three bytes become four letters, and a last one or two bytes are padded with = to four. ABC
// gives QUJD and a lone A gives QQ==.
std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap to a huge number for strings shorter than
  // two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts, a byte of 0x80 or more could be sign-extended and overwrite the bits of
    // its neighbours.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    // With two bytes left the third letter carries the last 4 bits of the second byte; with one
    // left it is padding.
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A file that cannot be opened reads as an empty string, so a comparison with real content fails
// instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The names in a folder, sorted.
std::vector<std::string> entries(const fs::path& folder) {
  // Directory order is unspecified, hence the sort. Names with a leading dot are listed too, so a
  // private copy left behind would show up.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file an installer start runs or hands to the opener.
fs::path started_file(const process::Invocation& inv) {
  return inv.program == "xdg-open" ? fs::path(inv.args.at(0)) : fs::path(inv.program);
}

// The condition is tried before the clock is read, so one that already holds succeeds even with a
// limit of zero.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Gives each test a fresh temporary root, an empty slot and a signer of its own. The download
// folder and its parent do not exist at the start, so the first begin has to make both levels.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern then
    // holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    folder = root / "tmp" / "varni-update";
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through its argument, so a clean-up problem
    // does not throw out of the tear-down.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Begins a download of `name` and feeds it `bytes` in pieces of `piece` bytes.
  std::string fetch(const std::string& name, const std::string& bytes, std::uint64_t total = 0,
                    std::size_t piece = 7) {
    return fetch_in(slot, name, bytes, total, piece);
  }
  // The same in another instance of the program, which has its own update state.
  std::string fetch_in(UpdateSlot& instance, const std::string& name, const std::string& bytes,
                       std::uint64_t total = 0, std::size_t piece = 7) {
    auto path = begin(instance, name, total, folder);
    // An ASSERT would not compile here, since it returns nothing from a function that must return
    // a string. After a failed begin the caller gets an empty path.
    EXPECT_TRUE(path.ok()) << name << ": " << path.error();
    // The piece size must not be 0, or the loop would never advance. The default of 7 is no
    // multiple of 3, so a full piece is encoded with padding and has to be decoded as a unit of
    // its own. Empty content sends no chunk at all.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      auto r = chunk(instance, base64(bytes.substr(at, piece)), nullptr);
      EXPECT_TRUE(r.ok()) << r.error();
    }
    return path.ok() ? *path : std::string();
  }

  // Returns a copy taken inside with_pending, so a test can look at it without holding the slot.
  std::optional<PendingDownload> pending() {
    return slot.with_pending([](std::optional<PendingDownload>& p) -> shell::Result<std::optional<PendingDownload>> {
      return p;
    }).value();
  }

  // An installer whose starts and exit are only recorded.
  struct Recorder {
    std::mutex mu;
    std::vector<process::Invocation> started;
    // When not empty, the start fails with this text, and neither on_start nor the record of
    // starts is reached.
    std::string fail_with;
    // Runs as the installer starts, before the start is recorded.
    std::function<void(const process::Invocation&)> on_start;
    std::atomic<int> exits{0};
    std::chrono::steady_clock::time_point exited_at;
  };
  // Shared with the exit thread, which may outlive a failed test.
  Installer recording(const std::shared_ptr<Recorder>& rec, std::chrono::milliseconds delay = 30ms) {
    // The values are positional: publisher key, start function, wait before the exit, exit
    // function. Both functions hold rec by value, which keeps the recorder alive as long as either
    // of them exists.
    return Installer{signer.public_hex(),
                     [rec](const process::Invocation& inv) -> shell::Status {
                       // The lock is still held while on_start runs, so that callback must not
                       // lock mu itself; a std::mutex cannot be taken twice by one thread.
                       std::lock_guard lock(rec->mu);
                       if (!rec->fail_with.empty()) return shell::fail(rec->fail_with);
                       if (rec->on_start) rec->on_start(inv);
                       rec->started.push_back(inv);
                       return {};
                     },
                     delay,
                     [rec] {
                       // The time is written before the atomic count goes up, so a test that has
                       // seen the new count may read exited_at without a lock.
                       rec->exited_at = std::chrono::steady_clock::now();
                       rec->exits++;
                     }};
  }

  fs::path root, folder;
  UpdateSlot slot;
  testing::Signer signer;
};

TEST_F(Download, BeginMakesTheFolderAndAnEmptyFile) {
  // The folder part of the name must not steer the file elsewhere: only Setup-2.0.EXE is used,
  // inside the given folder.
  auto path = begin(slot, "../../tmp/Setup-2.0.EXE", 42, folder);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (folder / "Setup-2.0.EXE").string());
  EXPECT_TRUE(fs::is_regular_file(*path));
  EXPECT_EQ(fs::file_size(*path), 0u);
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->total, 42u);
  EXPECT_EQ(pending()->received, 0u);
}

TEST_F(Download, ASecondBeginStartsOverAndLeavesTheOldFile) {
  // Leaves 14 bytes on disk and in the count, so the zeros checked after the next begin show that
  // both were reset.
  fetch("a.deb", "first download");
  auto again = begin(slot, "a.deb", 0, folder);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(fs::file_size(*again), 0u) << "the same name is truncated";
  EXPECT_EQ(pending()->received, 0u);
  fetch("a.deb", "xyz");
  ASSERT_TRUE(begin(slot, "b.deb", 0, folder).ok());
  EXPECT_EQ(read_file(folder / "a.deb"), "xyz") << "a replaced download's file stays where it is";
  EXPECT_EQ(pending()->path, folder / "b.deb");
}

TEST_F(Download, BeginRefusesFoldersItCannotMakeOrTrust) {
  // A plain file in the middle of the path makes the folder impossible to create, and the system's
  // own error text is passed on.
  std::ofstream(root / "plain") << "x";
  auto under_file = begin(slot, "a.deb", 0, root / "plain" / "varni-update");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Not a directory");

  fs::create_directories(root / "elsewhere");
  // The link is refused for being a link, so its target is never used as the download folder.
  fs::create_directory_symlink(root / "elsewhere", root / "linked");
  auto linked = begin(slot, "a.deb", 0, root / "linked");
  EXPECT_EQ(linked.ok() ? "" : linked.error(), "unsafe download folder: " + (root / "linked").string());

  // Whoever else may write to the folder could plant or replace the installer.
  for (auto mode : {0777, 0775, 0757}) {
    // to_string writes the mode in decimal, so 0777 gives the folder open-511; that just keeps the
    // three names apart.
    const fs::path open = root / ("open-" + std::to_string(mode));
    fs::create_directories(open);
    // The mode is set explicitly because the umask may remove write bits while the folder is
    // created. The three modes cover group and others together, group alone and others alone.
    fs::permissions(open, fs::perms(mode));
    auto r = begin(slot, "a.deb", 0, open);
    EXPECT_EQ(r.ok() ? "" : r.error(), "unsafe download folder: " + open.string()) << std::oct << mode;
    EXPECT_FALSE(fs::exists(open / "a.deb"));
  }

  // Nothing in this test has made the default folder yet, so its absence afterwards shows that the
  // name is checked before any folder is created.
  auto bad_name = begin(slot, "notes.txt", 0, folder);
  EXPECT_EQ(bad_name.error(), "unsupported installer kind");
  EXPECT_FALSE(fs::exists(folder)) << "a refused name touches nothing";
  EXPECT_FALSE(pending());
}

TEST_F(Download, BeginMakesAFolderOnlyItsOwnerMayWriteWhateverTheUmask) {
  // With umask 002 a folder made with mode 0777 would end up as 0775, which group members may
  // write and begin itself refuses. The umask belongs to the whole process, so it is put back
  // before an assertion can leave the test.
  mode_t old = ::umask(002);
  auto path = begin(slot, "a.deb", 0, folder);
  ::umask(old);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
}

TEST_F(Download, ChunksAppendAndReportProgress) {
  ASSERT_TRUE(begin(slot, "app.AppImage", 3, folder).ok());
  std::vector<UpdateProgress> seen;
  auto report = [&](const UpdateProgress& p) { seen.push_back(p); };
  // The line break is skipped and QUI= gives the two bytes AB; 2 of 3 is reported as 67 percent.
  EXPECT_EQ(chunk(slot, "QU\nI=", report).value(), 2u);
  EXPECT_EQ(chunk(slot, "", report).value(), 2u) << "an empty chunk changes nothing but still reports";
  // Three more bytes take the count to 5, past the announced 3. A chunk accepts that and the
  // percentage stays at 100; install is where the total is held against the count.
  EXPECT_EQ(chunk(slot, "QUJD", report).value(), 5u);
  EXPECT_EQ(read_file(folder / "app.AppImage"), "ABABC");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(progress_payload(seen[0]), R"({"received":2,"total":3,"percent":67})");
  EXPECT_EQ(progress_payload(seen[1]), R"({"received":2,"total":3,"percent":67})");
  EXPECT_EQ(progress_payload(seen[2]), R"({"received":5,"total":3,"percent":100})");
}

TEST_F(Download, ChunkErrorsWriteNothing) {
  bool reported = false;
  auto report = [&](const UpdateProgress&) { reported = true; };
  EXPECT_EQ(chunk(slot, "QUJD", report).error(), "no download in progress");

  ASSERT_TRUE(begin(slot, "a.deb", 0, folder).ok());
  ASSERT_EQ(chunk(slot, "QUJD", report).value(), 3u);
  // The good chunk has set the flag, so it is cleared here to show that neither of the two
  // failures below reports progress.
  reported = false;
  // QUJD is a valid group in front of the bad character, yet the file stays at ABC: a chunk is
  // decoded whole before any of it is written.
  EXPECT_EQ(chunk(slot, "QUJD-", report).error(), "bad base64");
  EXPECT_EQ(read_file(folder / "a.deb"), "ABC");

  fs::remove(folder / "a.deb");
  EXPECT_EQ(chunk(slot, "QUJD", report).error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(folder / "a.deb")) << "a chunk never creates the file";
  // The count still holds the 3 bytes accepted earlier, as the failed write added nothing.
  EXPECT_EQ(pending()->received, 3u);
  EXPECT_FALSE(reported);
}

TEST_F(Download, APoisonedSlotRefusesEveryCommand) {
  ASSERT_TRUE(begin(slot, "a.deb", 0, folder).ok());
  // Throwing inside the holder is what poisons the slot; an error that is merely returned does not
  // go this way.
  auto thrown = slot.with_pending([](std::optional<PendingDownload>&) -> shell::Status {
    throw std::runtime_error("holder failed half-way");
  });
  ASSERT_EQ(thrown.error(), "state poisoned");
  auto rec = std::make_shared<Recorder>();
  EXPECT_EQ(begin(slot, "b.deb", 0, folder).error(), "state poisoned");
  EXPECT_TRUE(fs::exists(folder / "b.deb")) << "the file is made before the lock is taken";
  EXPECT_EQ(chunk(slot, "QUJD", nullptr).error(), "state poisoned");
  EXPECT_EQ(install(slot, recording(rec)).error(), "state poisoned");
  EXPECT_TRUE(rec->started.empty());
}

TEST_F(Download, InstallRefusesDownloadsThatAreNotWhole) {
  auto rec = std::make_shared<Recorder>();
  EXPECT_EQ(install(slot, recording(rec)).error(), "no download in progress");

  const std::string signed_bytes = signer.sign("0123456789");
  const auto n = signed_bytes.size();
  // The bytes in sent go through chunk, while on_disk is what the file holds when install looks at
  // it. The marks in angle brackets ask for a removed file or a FIFO instead of content.
  struct Case { std::string name; std::uint64_t total; std::string sent; std::string on_disk; std::string error; };
  // A download with no bytes is refused although count and file size agree at 0. In the middle
  // rows the file no longer matches the count, and in the last one both agree but the announced
  // total is 2 higher. A total of 0 means none was announced and is not compared.
  const Case cases[] = {
      {"empty.deb", 0, "", "", "incomplete download"},
      {"short.deb", 0, signed_bytes, signed_bytes.substr(0, n - 1), "incomplete download"},
      {"long.deb", 0, signed_bytes, signed_bytes + "x", "incomplete download"},
      {"gone.deb", 0, signed_bytes, "<removed>", "incomplete download"},
      {"fifo.deb", 0, signed_bytes, "<fifo>", "incomplete download"},  // and no wait for a writer
      {"mismatch.deb", n + 2, signed_bytes, signed_bytes, "size mismatch"},
  };
  for (const auto& c : cases) {
    auto path = fetch(c.name, c.sent, c.total);
    if (c.on_disk == "<removed>") fs::remove(path);
    else if (c.on_disk == "<fifo>") {
      fs::remove(path);
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    else if (c.on_disk != c.sent) std::ofstream(path, std::ios::binary | std::ios::trunc) << c.on_disk;
    auto r = install(slot, recording(rec));
    EXPECT_EQ(r.ok() ? "installed" : r.error(), c.error) << c.name;
    EXPECT_TRUE(pending()) << c.name << ": a failed install keeps the download";
  }
  // Twice the recorder's default delay of 30 ms, so an exit scheduled by mistake would have been
  // counted by now.
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(rec->started.empty());
  EXPECT_EQ(rec->exits, 0);
}

TEST_F(Download, InstallStartsOnlyAnAuthenticInstaller) {
  testing::Signer stranger;
  const std::string payload = "#!/bin/sh\necho installing\n";
  std::string tampered = signer.sign(payload);
  // Flips one bit near the start and leaves the trailer intact, so the file still counts as signed
  // and fails on the signature instead.
  tampered[3] ^= 1;
  std::string bad_marker = signer.sign(payload);
  // The last character belongs to the trailer's marker; a marker that is not recognised makes the
  // file count as unsigned.
  bad_marker.back() = '2';
  struct Case { std::string what; std::string bytes; std::string key; std::string error; };
  // The last two rows break the key in different ways: abcd consists of hex digits but is too
  // short, and the 64 letters g are not hex digits.
  const Case cases[] = {
      {"unsigned", payload, signer.public_hex(), "installer check failed: not signed"},
      {"too short for a trailer", std::string(80, 'x'), signer.public_hex(), "installer check failed: not signed"},
      {"unknown trailer", bad_marker, signer.public_hex(), "installer check failed: not signed"},
      {"changed after signing", tampered, signer.public_hex(), "installer check failed: bad signature"},
      {"someone else's key", stranger.sign(payload), signer.public_hex(), "installer check failed: bad signature"},
      {"no key in the build", signer.sign(payload), "", "installer check failed: no publisher key in this build"},
      {"malformed key", signer.sign(payload), "abcd", "installer check failed: bad publisher key"},
      {"key not hex", signer.sign(payload), std::string(64, 'g'), "installer check failed: bad publisher key"},
  };
  auto rec = std::make_shared<Recorder>();
  for (const auto& c : cases) {
    // Every row uses the same name, so begin truncates the previous file and the folder should end
    // up with this single entry.
    auto path = fetch("Setup.exe", c.bytes);
    Installer installer = recording(rec);
    // Replaces the key for this case alone; the recorder behind the installer stays shared by all
    // rows.
    installer.public_key = c.key;
    auto r = install(slot, installer);
    EXPECT_EQ(r.ok() ? "installed" : r.error(), c.error) << c.what;
    EXPECT_EQ(read_file(path), c.bytes) << c.what << ": a refused file is left as it came";
    ASSERT_TRUE(pending()) << c.what;
    EXPECT_EQ(pending()->received, c.bytes.size()) << c.what;
  }
  EXPECT_EQ(entries(folder), std::vector<std::string>{"Setup.exe"}) << "no copy of a refused file is left";
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(rec->started.empty()) << "nothing runs that fails the check";
  EXPECT_EQ(rec->exits, 0) << "the program goes on running";
}

// The check reads the download once, copying what it hashes into a new file in a folder of
// its own that no begin can name; that copy is what starts. Here a second instance sharing the
// folder writes another signed installer under the same name just as the first one starts.
TEST_F(Download, InstallStartsAPrivateCopyOfTheCheckedBytes) {
  struct Case { std::string name; bool by_path; std::vector<std::string> args; fs::perms mode; };
  // The AppImage row alone expects an executable copy. The .exe and .msi rows are started by path
  // as well, but their copies keep mode 0644.
  const Case cases[] = {
      {"Setup-2.0.EXE", true, {"/S", "/UPDATE", "/R"}, fs::perms(0644)},
      {"setup.msi", true, {"/S", "/UPDATE", "/R"}, fs::perms(0644)},
      {"New.AppImage", true, {}, fs::perms(0755)},
      {"-rf.deb", false, {"<file>"}, fs::perms(0644)},
  };
  // This one carries a valid signature too, so checking the signature could not tell the swap;
  // what protects the start is that the copy is out of the other instance's reach.
  const std::string older = signer.sign("an older installer, signed too");
  for (const auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    const std::string payload = "installer for " + c.name;
    // An install that succeeds closes its slot, so each case needs new ones.
    UpdateSlot instance, other_instance;
    auto path = fetch_in(instance, c.name, signer.sign(payload), 0, 1000);
    // The captures by reference are sound because the callback runs inside install, while this
    // loop pass and its variables are still alive.
    rec->on_start = [&](const process::Invocation&) {
      EXPECT_TRUE(begin(other_instance, c.name, 0, folder).ok());
      EXPECT_TRUE(chunk(other_instance, base64(older), nullptr).ok());
    };
    auto r = install(instance, recording(rec));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, path) << "the reply names the download";
    ASSERT_EQ(rec->started.size(), 1u) << c.name;
    const auto& inv = rec->started[0];
    const fs::path file = started_file(inv);
    EXPECT_EQ(inv.program, c.by_path ? file.string() : "xdg-open") << c.name;
    std::vector<std::string> args = c.args;
    for (auto& a : args) if (a == "<file>") a = file.string();
    EXPECT_EQ(inv.args, args) << c.name;
    EXPECT_EQ(inv.in, process::Stream::inherit);
    EXPECT_EQ(inv.out, process::Stream::discard);
    EXPECT_EQ(inv.err, process::Stream::discard);

    // Proves that the swap really took place; without it the next check would also pass if nothing
    // had been replaced.
    EXPECT_EQ(read_file(path), older) << c.name << ": the other instance did write the download";
    EXPECT_EQ(read_file(file), payload) << c.name << ": the checked bytes, without the signature";
    EXPECT_EQ(file.filename(), c.name) << "the installer keeps its name";
    EXPECT_EQ(file.parent_path().parent_path(), folder);
    // begin strips leading dots, as ..hidden.exe.. becoming hidden.exe shows, so no download name
    // can lead into this folder.
    EXPECT_EQ(file.parent_path().filename().string().front(), '.') << "a name that no begin can make";
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the copy would fail the regular
    // file check.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so one
    // of those would fail the comparison too.
    EXPECT_EQ(fs::perms(st.st_mode & 07777), c.mode) << c.name;
    ASSERT_EQ(::lstat(file.parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    ASSERT_TRUE(wait_for([&] { return rec->exits == 1; }, 2s)) << c.name;
  }
}

TEST_F(Download, AfterAnInstallerStartedTheDownloadIsClosed) {
  auto rec = std::make_shared<Recorder>();
  const std::string bytes = signer.sign("package");
  auto path = fetch("Swap.deb", bytes);
  ASSERT_TRUE(install(slot, recording(rec)).ok());
  const std::string closed = "installer already started";
  // The same name is tried first because a begin that got through would truncate the file, which
  // the later comparison of its content would reveal.
  EXPECT_EQ(begin(slot, "Swap.deb", 0, folder).error(), closed);
  EXPECT_EQ(begin(slot, "Other.AppImage", 0, folder).error(), closed);
  EXPECT_EQ(chunk(slot, "QUJD", nullptr).error(), closed);
  EXPECT_EQ(install(slot, recording(rec)).error(), closed);
  EXPECT_EQ(rec->started.size(), 1u) << "one installer started";
  EXPECT_EQ(read_file(path), bytes) << "the download is left as it came";
  EXPECT_FALSE(fs::exists(folder / "Other.AppImage")) << "a refused begin touches nothing";
  // The count equals the signed file's size, so the refused QUJD was not added.
  EXPECT_EQ(pending()->received, bytes.size());
  ASSERT_TRUE(wait_for([&] { return rec->exits == 1; }, 2s));
}

// The folder may have changed since begin; an install trusts only the folder it finds.
TEST_F(Download, InstallChecksTheFolderAgain) {
  const fs::path moved = root / "tmp" / "moved";
  // spoil runs between a complete download and its install, so the folder was acceptable to begin
  // and has changed since.
  struct Case { std::string what; std::function<void()> spoil; std::string error; };
  const std::string unsafe = "unsafe download folder: " + folder.string();
  // In the link row the link leads to the very folder that was moved, with the download intact, so
  // the link alone is the reason for the refusal. A missing folder is reported as a missing file
  // would be.
  const Case cases[] = {
      {"group may write", [&] { fs::permissions(folder, fs::perms(0775)); }, unsafe},
      {"anyone may write", [&] { fs::permissions(folder, fs::perms(0757)); }, unsafe},
      {"a link in its place", [&] { fs::rename(folder, moved), fs::create_directory_symlink(moved, folder); }, unsafe},
      {"gone", [&] { fs::remove_all(folder); }, "incomplete download"},
  };
  auto rec = std::make_shared<Recorder>();
  for (const auto& c : cases) {
    fetch("a.deb", signer.sign("package"));
    c.spoil();
    auto r = install(slot, recording(rec));
    EXPECT_EQ(r.ok() ? "installed" : r.error(), c.error) << c.what;
    EXPECT_TRUE(pending()) << c.what;
    // Removes the spoiled folder, the link and the moved original together; otherwise the next
    // begin would meet them and be refused. remove_all deletes a link itself and does not follow
    // it.
    fs::remove_all(root / "tmp");
  }
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(rec->started.empty());
  EXPECT_EQ(rec->exits, 0);
}

TEST_F(Download, TheProgramEndsOnlyAfterTheDelay) {
  auto rec = std::make_shared<Recorder>();
  fetch("a.deb", signer.sign("package"));
  // Taken before install is called, so the measured time includes the whole delay and cannot come
  // out too short.
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(install(slot, recording(rec, 250ms)).ok());
  // Relies on install returning well within the 250 ms.
  EXPECT_EQ(rec->exits, 0) << "the reply comes first";
  ASSERT_TRUE(wait_for([&] { return rec->exits == 1; }, 3s));
  EXPECT_GE(rec->exited_at - asked, 250ms);
}

TEST_F(Download, AnInstallerThatCannotStartLeavesAllAsItWas) {
  auto rec = std::make_shared<Recorder>();
  rec->fail_with = "No such file or directory";
  const std::string bytes = signer.sign("package");
  auto path = fetch("a.deb", bytes);
  EXPECT_EQ(install(slot, recording(rec)).error(), "Failed to start installer: No such file or directory");
  EXPECT_EQ(read_file(path), bytes) << "the download is left as it came";
  EXPECT_EQ(entries(folder), std::vector<std::string>{"a.deb"}) << "the copy that could not start is gone";
  // An empty chunk serves as a probe: it writes nothing, and the count it returns shows that the
  // slot still accepts commands.
  ASSERT_EQ(chunk(slot, "", nullptr).value(), bytes.size()) << "the download stays open";
  // The installer made for the next call shares this recorder, so clearing the text is enough to
  // let the start succeed.
  rec->fail_with.clear();
  ASSERT_TRUE(install(slot, recording(rec)).ok()) << "the same download installs once the start works";
  ASSERT_TRUE(wait_for([&] { return rec->exits == 1; }, 2s));
}

// Real processes: a signed shell script as the AppImage, and a stand-in "xdg-open" on PATH.
TEST_F(Download, RealInstallersStartByFullPath) {
  fs::create_directories(root / "bin");
  const fs::path log = root / "log";
  // The shell's printf repeats its format for each argument, so one file gives exactly one line in
  // the log, and an extra argument would add another.
  std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\nprintf 'xdg-open %s\\n' \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(root / "bin" / "xdg-open", fs::perms(0755));
  const char* old_path = getenv("PATH");
  std::string saved = old_path ? old_path : "/usr/bin:/bin";
  // The test's folder comes first, so its xdg-open is found ahead of an installed one.
  setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

  auto rec = std::make_shared<Recorder>();
  auto real = [&] {
    Installer i = recording(rec);
    // The start is real, but the exit is still only recorded, as a real one would end the test
    // program.
    i.start = process::start_detached;
    return i;
  };
  // Each install ends its program: the next one is another instance.
  UpdateSlot first, second;
  // The script logs its argument count, and 0 is expected because an AppImage is started without
  // arguments.
  fetch_in(first, "New.AppImage", signer.sign("#!/bin/sh\necho \"appimage $#\" >> '" + log.string() + "'\n"));
  ASSERT_TRUE(install(first, real()).ok());
  fetch_in(second, "-x.deb", signer.sign("package"));
  ASSERT_TRUE(install(second, real()).ok());
  // The copy of an .exe has mode 0644, so starting it fails even though the script is valid and
  // signed. This third install therefore schedules no exit, which is why two exits are expected in
  // the end.
  fetch("Setup.exe", signer.sign("#!/bin/sh\nexit 0\n"));
  EXPECT_EQ(install(slot, real()).error(), "Failed to start installer: Permission denied")
      << "an .exe is run as it came, and a download is never executable";
  setenv("PATH", saved.c_str(), 1);

  auto lines = [&] {
    std::string text = read_file(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  // The installers run detached and cannot be joined, so their two log lines are waited for.
  ASSERT_TRUE(wait_for([&] { return lines() >= 2; }, 5s)) << read_file(log);
  std::string got = read_file(log);
  EXPECT_NE(got.find("appimage 0\n"), std::string::npos) << got;
  // The processes may write in either order, so the lines are searched for, not compared by
  // position. The dot after the folder is the start of the private folder's name, which is
  // otherwise unknown.
  auto opened = got.find("xdg-open " + folder.string() + "/.");
  ASSERT_NE(opened, std::string::npos) << got;
  // /-x.deb has 7 characters, so starting 7 before the line break and taking 8 covers the end of
  // the path and the break itself.
  EXPECT_EQ(got.substr(got.find('\n', opened) - 7, 8), "/-x.deb\n") << got;
  EXPECT_TRUE(wait_for([&] { return rec->exits == 2; }, 2s));
}

TEST(UpdateCommands, BadArgumentsGetTheArgumentError) {
  struct Case { std::string command; json args; std::string key; };
  // A missing member, a wrong type, a negative or fractional total and digits in a string are all
  // refused, with the offending member named. The first row lacks total as well, yet the error
  // names filename.
  const Case cases[] = {
      {"varni_update_begin", json::object(), "filename"},
      {"varni_update_begin", {{"filename", 7}, {"total", 1}}, "filename"},
      {"varni_update_begin", {{"filename", "a.deb"}, {"total", -1}}, "total"},
      {"varni_update_begin", {{"filename", "a.deb"}, {"total", 1.5}}, "total"},
      {"varni_update_begin", {{"filename", "a.deb"}, {"total", "12"}}, "total"},
      {"varni_update_chunk", json::object(), "data"},
      {"varni_update_chunk", {{"data", nullptr}}, "data"},
      {"varni_update_chunk", {{"data", json::array()}}, "data"},
  };
  for (const auto& c : cases) {
    auto t = shell::testing::make_call(c.command, c.args);
    ASSERT_TRUE(command_dispatcher(t.call)) << c.command;
    ASSERT_TRUE(t.reply->answered()) << c.command << " runs at once";
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free to change.
    EXPECT_EQ(t.reply->error().rfind("invalid args `" + c.key + "`", 0), 0u)
        << c.command << " " << c.args << " gave: " << t.reply->error();
  }
}

}  // namespace
}  // namespace varni::update
