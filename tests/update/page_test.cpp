// The update commands called by a real page in a real window, with the page listening for
// progress, and a signed install that ends the program.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "main/dispatcher.hpp"
#include "main/update.hpp"
#include "shell/app.hpp"
#include "signer.hpp"
#include "window_test.hpp"

namespace varni {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct AllowAll : shell::AccessPolicy {
  std::optional<shell::Access> check(const shell::CallOrigin&) const override { return shell::Access{0}; }
};

// "#!/bin/sh\n" signed as a package: short enough to send inline.
std::string page(const std::string& signed_base64) {
  // The call wrapper turns a refusal into data, so one failed command doesn't stop the script. The
  // listener is awaited before the first begin, and the 300 ms pause leaves time for late events
  // before the list is reported. 'QUI=' decodes to the two bytes AB and the unpadded 'Qw' to C,
  // which fills the declared total of 3. The report is awaited before t_install, since a
  // successful install ends the program.
  return R"(<!doctype html><html><body><script>
(async () => {
  const S = window.__VARNI_SHELL__;
  const call = async (name, args) => {
    try { return { ok: await S.core.invoke(name, args) }; } catch (e) { return { err: e }; }
  };
  const r = {}, events = [];
  await S.event.listen('varni://update-progress', e => events.push(e.payload));
  r.begin = await call('varni_update_begin', { filename: 'downloads/../Setup.deb', total: 3 });
  r.chunk1 = await call('varni_update_chunk', { data: 'QUI=' });
  r.chunk2 = await call('varni_update_chunk', { data: 'Qw' });
  r.bad = await call('varni_update_chunk', { data: 'Q-' });
  r.nul = await call('varni_update_chunk', { data: 'QUJD\u0000-' });
  r.unsigned = await call('varni_update_install', {});
  r.kind = await call('varni_update_begin', { filename: 'notes.txt' });
  r.begin2 = await call('varni_update_begin', { filename: 'pkg.deb', total: null });
  r.chunk3 = await call('varni_update_chunk', { data: ')" +
         signed_base64 + R"(' });
  await new Promise(res => setTimeout(res, 300));
  r.events = events;
  r.order = events.map(p => Object.keys(p).join(','));
  await S.core.invoke('t_report', r);
  await S.core.invoke('t_install', {});
})().catch(e => window.__VARNI_SHELL__.core.invoke('t_report', { error: String(e) }));
</script></body></html>)";
}

// The signed package ends in raw signature bytes, so it must become text before it is spliced into
// the script. Base64 has no quote or backslash that could end the single-quoted literal early.
std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

TEST(UpdatePage, DownloadsWithProgressThenInstallsAndExits) {
  std::string pattern = (fs::temp_directory_path() / "update-page-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so pattern holds the real
  // directory name from here on.
  ASSERT_TRUE(mkdtemp(pattern.data()));
  const fs::path root = pattern;
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "bin");
  const fs::path log = root / "log";
  // Records its arguments one per line instead of opening anything. The temporary stream closes at
  // the end of this statement, so the script is fully written before it is made executable.
  std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(root / "bin" / "xdg-open", fs::perms(0755));
  // The test's bin directory comes first so that its xdg-open is found ahead of a system one.
  setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

  testing::Signer signer;
  const std::string html = page(base64(signer.sign("package bytes")));
  window_test::Run run;
  shell::Context& ctx = run.context;
  ctx.name = "update-probe";
  ctx.identifier = "io.varni.test.update";
  // Captures html by reference, which holds because html is declared before run and outlives the
  // window.
  ctx.asset = [&html](std::string_view path) -> std::optional<std::string> {
    if (path == "index.html") return html;
    return std::nullopt;
  };
  ctx.access = std::make_shared<AllowAll>();
  ctx.page_api_scripts = {shell::page_api_script()};

  json report;
  std::string installed;
  Clock::time_point replied{};
  // The two t_ commands belong to the test, and anything else falls through to the program's own
  // dispatcher. The captured locals are read after the run has ended.
  run.handler = [&](shell::Call& call) {
    if (call.command() == "t_report") {
      report = call.args();
      call.resolve(nullptr);
    } else if (call.command() == "t_install") {
      // This installer checks against the key made for this test, while the page's earlier
      // varni_update_install gets the error that the build's own key leads to.
      update::Installer installer{signer.public_hex(), process::start_detached, std::chrono::milliseconds(900),
                                  update::exit_action(call.app())};
      // Works on the slot that the page's begin and chunk commands filled, so the package under
      // test is the pkg.deb sent last.
      auto r = update::install(*call.app().state<UpdateSlot>(), installer);
      installed = r.ok() ? *r : "error: " + r.error();
      replied = Clock::now();
      call.answer(r);
    } else {
      return command_dispatcher(call);
    }
    return true;
  };
  run.setup = [](const shell::App& app) -> shell::Status {
    // The slot is registered before the window exists, so a page command cannot arrive ahead of
    // it.
    app.manage(std::make_shared<UpdateSlot>());
    shell::WindowOptions o;
    o.label = "main";
    o.local_page = true;
    o.title = "update";
    auto w = app.build_window(o);
    return w ? shell::Status() : shell::fail(w.error());
  };
  run.limit = std::chrono::seconds(30);
  // run is moved away here, which leaves ctx unusable; the checks below rely on locals alone.
  auto status = window_test::run(std::move(run));
  auto ended = Clock::now();
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_EQ(*status, 0) << "report: " << report.dump() << " install: " << installed;

  const std::string folder = (root / "tmp" / "varni-update").string();
  // The directories in the page's 'downloads/../Setup.deb' are dropped and the last component is
  // kept.
  EXPECT_EQ(report["begin"], (json{{"ok", folder + "/Setup.deb"}}));
  // The reply is the running count of decoded bytes: 2 after AB, then 2 + 1 = 3 after C.
  EXPECT_EQ(report["chunk1"], (json{{"ok", 2}}));
  EXPECT_EQ(report["chunk2"], (json{{"ok", 3}}));
  EXPECT_EQ(report["bad"], (json{{"err", "bad base64"}}));
  EXPECT_EQ(report["nul"], (json{{"err", "bad base64"}})) << "the whole text is decoded, past a NUL";
  // At this point the download is the three bytes ABC with no trailer. A build without a key stops
  // earlier, with a different message, so the expected text depends on the build.
  const std::string check_error = update::build_public_key().empty()
                                      ? "installer check failed: no publisher key in this build"
                                      : "installer check failed: not signed";
  EXPECT_EQ(report["unsigned"], (json{{"err", check_error}}));
  EXPECT_EQ(report["kind"], (json{{"err", "unsupported installer kind"}}));
  EXPECT_EQ(report["begin2"], (json{{"ok", folder + "/pkg.deb"}}));
  // nlohmann's json sorts object members by name, so comparing the events alone would miss a
  // change of order. The page therefore joins the keys itself.
  EXPECT_EQ(report["order"], (json{"received,total,percent", "received,total,percent", "received,total,percent"}))
      << "the payload's members reach the page in their own order";
  // Two of three bytes is 66.7 percent, rounded to 67. A null total is sent as 0 with percent -1.
  // The 93 bytes are 13 of payload, 64 of signature and 16 of closing marker. Refused chunks add
  // no event.
  EXPECT_EQ(report["events"], (json{{{"received", 2}, {"total", 3}, {"percent", 67}},
                                    {{"received", 3}, {"total", 3}, {"percent", 100}},
                                    {{"received", 93}, {"total", 0}, {"percent", -1}}}));

  EXPECT_EQ(installed, folder + "/pkg.deb");
  EXPECT_GE(ended - replied, std::chrono::milliseconds(900)) << "the program ends 900 ms after the reply";
  EXPECT_LT(ended - replied, std::chrono::seconds(5));
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  // A private copy of the checked package, under its own name.
  EXPECT_EQ(line.rfind(folder + "/.", 0), 0u) << line;
  EXPECT_EQ(fs::path(line).filename(), "pkg.deb") << line;
  // The 13 payload bytes alone are expected here, without the 80 bytes of signature and marker.
  std::ifstream opened(line, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), "package bytes") << "xdg-open gets the package";
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace varni
