// A stand-in for libFuzzer where clang is not available: runs every file of the
// given corpus folders through the target, then, for --seconds N, feeds it random
// mutations of those files (no coverage guidance, but the same invariants).
// Usage: fuzz_<name> [--seconds N] [--seed S] FILE_OR_DIR...
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"

namespace {

using Input = std::vector<std::uint8_t>;

// Borrowed, not owned: set only while the target runs, so a signal raised at any other time writes
// no file.
const Input* current = nullptr;

// On abort, keep the input that broke an invariant where it can be replayed.
void saveCurrent(int sig) {
  if (current) {
    if (std::FILE* f = std::fopen("fuzz-failure-input", "wb")) {
      std::fwrite(current->data(), 1, current->size(), f);
      std::fclose(f);
      std::fputs("input written to fuzz-failure-input\n", stderr);
    }
  }
  // With the default action back in place, raising the signal again ends the process by that same
  // signal instead of entering this handler once more.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void run(const Input& in) {
  current = &in;
  LLVMFuzzerTestOneInput(in.data(), in.size());
  current = nullptr;
}

// A xorshift generator: the same seed gives the same sequence. The state must not be zero, since
// shifts and XORs of zero stay zero for good.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // The result lies in 0 to n - 1; n = 0 gives 0 rather than a division by zero.
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
};

// Limits mutated inputs only; corpus files are run at their full length.
constexpr std::size_t kMaxInput = 4096;
constexpr std::uint8_t kInteresting[] = {0,   0xFF, 0x80, 0xC3, 0xE2, '.', '/', '|', '\n', ' ', '0', '9',
                                         '~', '"',  ':',  '@',  '\\', '{', '}', '[', ']',  ',', 'e'};

// Works on a copy, so the corpus stays as it was read. The corpus must hold at least one input,
// though that one may be empty.
Input mutate(const std::vector<Input>& corpus, Random& rnd) {
  Input out = corpus[rnd.below(corpus.size())];
  const std::size_t steps = 1 + rnd.below(4);
  for (std::size_t i = 0; i < steps; ++i) {
    // May equal the size, which makes the insertions below append.
    const std::size_t at = rnd.below(out.size() + 1);
    switch (rnd.below(6)) {
      case 0:
        if (!out.empty()) out[rnd.below(out.size())] ^= static_cast<std::uint8_t>(1u << rnd.below(8));
        break;
      case 1: out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rnd.next())); break;
      case 2:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), kInteresting[rnd.below(sizeof kInteresting)]);
        break;
      case 3:
        // Removes 1 to 8 bytes, never past the end: with 10 bytes and at = 7, the length is 1 to
        // 3.
        if (at < out.size())
          out.erase(
              out.begin() + static_cast<std::ptrdiff_t>(at),
              out.begin() + static_cast<std::ptrdiff_t>(at + 1 + rnd.below(std::min<std::size_t>(8, out.size() - at))));
        break;
      case 4: {  // repeat a piece
        if (out.empty()) break;
        const std::size_t from = rnd.below(out.size());
        const std::size_t len = 1 + rnd.below(std::min<std::size_t>(64, out.size() - from));
        // A copy is needed because inserting into a vector invalidates iterators into it. One step
        // adds at most 16 * 64 = 1024 bytes.
        const Input piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                          out.begin() + static_cast<std::ptrdiff_t>(from + len));
        const std::size_t times = 1 + rnd.below(16);
        for (std::size_t t = 0; t < times; ++t)
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      default: {  // splice in part of another input
        // Needs no such copy: this input belongs to the corpus, and out is a separate vector.
        const Input& other = corpus[rnd.below(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = rnd.below(other.size());
        const std::size_t len = 1 + rnd.below(other.size() - from);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.begin() + static_cast<std::ptrdiff_t>(from + len));
      }
    }
    // Cut after each step, so growth does not pile up over the four possible steps.
    if (out.size() > kMaxInput) out.resize(kMaxInput);
  }
  return out;
}

// A file that cannot be opened gives an empty input, not an error.
Input readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      // Setting the low bit keeps the state from being zero; as a result, seeds 4 and 5 give the
      // same run.
      seed = std::strtoull(argv[++i], nullptr, 10) | 1;
    } else if (std::filesystem::is_directory(argv[i])) {
      // Only files directly in the folder are taken, in whatever order the file system lists them.
      for (const auto& e : std::filesystem::directory_iterator(argv[i]))
        if (e.is_regular_file()) corpus.push_back(readFile(e.path()));
    } else {
      corpus.push_back(readFile(argv[i]));
    }
  }
  std::signal(SIGABRT, saveCurrent);
  std::signal(SIGSEGV, saveCurrent);
  // One empty input gives mutate something to start from when no files were found.
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& in : corpus) run(in);

  std::uint64_t executions = corpus.size();
  Random rnd{seed};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The clock is read once per 256 runs, so the last batch may end a little after the deadline.
  // Without --seconds the loop is skipped.
  while (seconds > 0 && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 256; ++i) run(mutate(corpus, rnd));
    executions += 256;
  }
  // Reached only when no run ended the process. Three corpus inputs and two batches print 3 + 512
  // = 515 executions.
  std::printf("%zu corpus inputs, %llu executions, no invariant broken\n", corpus.size(),
              static_cast<unsigned long long>(executions));
  return 0;
}
