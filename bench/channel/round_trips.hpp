#pragma once
// Round trips timed in the shell process. The page makes each kind of call twice in a row; the
// time between the two arrivals is one whole cycle (the reply's way back, the page's own work,
// the next call's way here), so it holds every part of a page-to-page round trip exactly once
// and never depends on how finely the page's clock ticks.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

enum class Kind { BareTiny, ShellNoop, BareBig, ShellBig, BareBigRead, ShellBigRead, None };
inline constexpr std::size_t kind_count = 6;  // None is never timed

class RoundTrips {
 public:
  void arrived(Kind kind, Clock::time_point at) {
    if (open_ && last_kind_ == kind) {
      samples_[index(kind)].push_back(std::chrono::duration<double, std::micro>(at - last_at_).count());
      open_ = false;
      return;
    }
    open_ = true;
    last_kind_ = kind;
    last_at_ = at;
  }

  // Forgets the warm-up and any half pair.
  void clear() {
    for (auto& s : samples_) s.clear();
    open_ = false;
  }

  const std::vector<double>& samples(Kind kind) const { return samples_[index(kind)]; }

 private:
  static std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }
  std::array<std::vector<double>, kind_count> samples_;
  bool open_ = false;
  Kind last_kind_ = Kind::BareTiny;
  Clock::time_point last_at_;
};

struct Figures {
  double median = 0, p99 = 0;
  std::size_t count = 0;
};

// Nearest-rank percentiles; none for no samples.
inline std::optional<Figures> figures_of(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  auto rank = [&](double p) {
    auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(r, 1, samples.size()) - 1];
  };
  return Figures{rank(0.5), rank(0.99), samples.size()};
}

}  // namespace bench
