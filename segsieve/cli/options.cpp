#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cache_size.h"
#include "cpu_features.h"
#include <parprimes/numbers.h>
#include <parprimes/segsieve.h>
#include <parprimes/text.h>
#include <parprimes/version_line.h>

namespace parprimes::segsieve_cli {
namespace {

// The paragraph after the usage line, wrapped to the help's width.
constexpr const char* kDescription =
    "Counts the primes in [START, STOP] (START defaults to 0) with a segmented sieve of "
    "Eratosthenes, or prints them, sums them, counts or prints their k-tuplets, or finds the "
    "nth prime. Numbers: 0 to 18446744073709551615, as digits, 1e10, 2.5e9, 10^10 or "
    "expressions of them with + - * / ^ ** and parentheses (2^64-1, 1e19+1000), exact.";
constexpr const char* kMpiDescription =
    "Counts the primes in [START, STOP] (START defaults to 0) with the segsieve engine on MPI "
    "ranks, across machines, and OpenMP threads in each rank; run it under mpirun. Numbers: 0 "
    "to 18446744073709551615, as digits, 1e10, 2.5e9, 10^10 or expressions of them with "
    "+ - * / ^ ** and parentheses (2^64-1, 1e19+1000), exact.";

// The examples that end the help, a command and what it does, in lines of 80 columns.
constexpr const char* kExamples =
    "Examples:\n"
    "  segsieve 1e10                count the primes up to 10^10\n"
    "  segsieve 1e19 -d 1e9 -t 2    count those of [10^19, 10^19 + 10^9], 2 threads\n"
    "  segsieve 100 -c23            count the twins and the triplets, a line each\n"
    "  segsieve 1e6 2e6 -p          print the primes of [10^6, 2 10^6], one a line\n"
    "  segsieve 1e9 -n              print the 10^9th prime\n"
    "  segsieve 1e10 -s 256 --time  count with 256 KiB segments and time it\n";
constexpr const char* kMpiExamples =
    "Examples:\n"
    "  mpirun -np 4 segsieve_mpi 1e12 -t 2\n"
    "      count the primes up to 10^12 on 4 ranks of 2 threads each\n"
    "  mpirun -np 2 segsieve_mpi 1e19 -d 1e10 --sum\n"
    "      count and sum those of [10^19, 10^19 + 10^10]\n"
    "  mpirun -np 8 segsieve_mpi 1e14 --journal job.journal\n"
    "      record each finished chunk; started again, count only the missing ones\n";

// The help's lines, 80 columns at most.
constexpr size_t kHelpWidth = 80;
// Where the options' descriptions start.
constexpr size_t kHelpColumn = 22;

// text cut into lines of at most `width` characters between its words (a longer word stands
// on a line of its own), joined by "\n"; a "\n" of its own starts a new line.
std::string wrapped(std::string_view text, size_t width) {
  std::string out;
  size_t line = 0;  // characters on the line so far
  while (!text.empty()) {
    if (text.front() == '\n' || text.front() == ' ') {
      if (text.front() == '\n') {
        out += '\n';
        line = 0;
      }
      text.remove_prefix(1);
      continue;
    }
    const size_t length = std::min(text.find_first_of(" \n"), text.size());
    if (line > 0 && line + 1 + length > width) {
      out += '\n';
      line = 0;
    }
    if (line > 0) {
      out += ' ';
      ++line;
    }
    out.append(text.substr(0, length));
    line += length;
    text.remove_prefix(length);
  }
  return out;
}

// The help's usage line in our words: CLI11's own shows its internals ("[START STOP(1x)]");
// the usage line first, then the description (CLI11 puts the description first); -c and -p
// shown with the N they take joined to them; the descriptions wrapped to fit 80 columns
// (CLI11 writes each on one line).
class Formatter : public CLI::Formatter {
 public:
  explicit Formatter(Program program) : program_(program) {}
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return make_usage(app, name) + wrapped(app->get_description(), kHelpWidth) + "\n" +
           make_positionals(app) + make_groups(app, mode) + "\n" + make_footer(app);
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(CLI::Formatter::make_option_desc(option), kHelpWidth - kHelpColumn);
  }
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    const std::string name = CLI::Formatter::make_option_name(option, positional);
    if (name == "-c,--count") return "-c[N],--count[=N]";
    if (name == "-p,--print") return "-p[N],--print[=N]";
    return name;
  }
  std::string make_usage(const CLI::App*, std::string) const override {
    return program_ == Program::segsieve_mpi ? "Usage: segsieve_mpi [OPTIONS] [START] STOP\n"
                                             : "Usage: segsieve [OPTIONS] [START] STOP\n";
  }

 private:
  Program program_;
};

struct Parsed {
  std::vector<std::string> numbers;
  bool count = false;
  bool status = false;
  bool no_status = false;
  bool quiet = false;
  std::string threads;
  std::string chunk;
  std::string dist;
  std::string size;
  Options options;
};

// The app and the strings it fills; the numbers are read afterwards by parse_count.
std::unique_ptr<CLI::App> make_app(Parsed& parsed, int default_threads, Program program) {
  const bool mpi = program == Program::segsieve_mpi;
  auto app =
      std::make_unique<CLI::App>(mpi ? kMpiDescription : kDescription, program_name(program));
  app->set_help_flag("-h,--help", "Print this help and exit");
  app->add_option("START STOP", parsed.numbers,
                  "The interval, both ends included; START defaults to 0")
      ->expected(1, 2)
      ->type_name("");
  app->add_flag("-c,--count", parsed.count,
                "Count the prime N-tuplets instead of the primes: N = 1 primes (the default), "
                "2 twins, 3 triplets, 4 quadruplets, 5 quintuplets, 6 sextuplets; several "
                "(-c23, or -c2 -c3) print a labelled line each. A lone digit after -c is its "
                "N, as primesieve reads it: -c 2 1e8 counts twins, -c 12 and -c 23 the "
                "primes up to 12 and 23");
  if (!mpi) {
    app->add_flag("-p,--print", parsed.options.print,
                  "Print every prime (N = 1, the default) or prime N-tuplet \"(a, b, ...)\" of "
                  "the interval, a line each, instead of the count; several (-p23, or -p2 -p3) "
                  "in order of the first member. A lone digit after -p is its N, as after -c: "
                  "100 -p 2 prints twins");
    app->add_flag("-n,--nth-prime", parsed.options.nth,
                  "Print the Nth prime instead of the count; the numbers are then N [START]: "
                  "the Nth prime after START (default 0), the first prime >= START for N = 0, "
                  "and the |N|th before START for a negative N: segsieve -n -3 100 prints 83");
  }
  app->add_option("-d,--dist", parsed.dist,
                  "Sieve [START, START + DIST] instead; the numbers are then [START], and a "
                  "START + DIST past 2^64 - 1 is an error")
      ->type_name("DIST")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->add_flag("--sum", parsed.options.sum,
                "Print 'COUNT SUM', SUM being the sum of the primes modulo 2^64");
  if (!mpi) {
    app->add_option("-s,--size", parsed.size,
                    "The segment in KiB, 16 to 8192, rounded down to a power of two (default: "
                    "half the L2 cache, longer for a large STOP; --cpu-info shows it)")
        ->type_name("KiB")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  app->add_option("-t,--threads", parsed.threads,
                  mpi ? "Threads per rank, 1 to 1024 (default: " + std::to_string(default_threads) +
                            ", this rank's share of its machine's cores)"
                      : "Threads, 1 to 1024 (default: " + std::to_string(default_threads) +
                            ", the logical cores). More run as asked, with a note on standard "
                            "error: they share the cores, which is slower, never faster")
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->add_flag("-q,--quiet", parsed.quiet,
                "Taken for primesieve's users and changes nothing: the output is already the "
                "result alone");
  app->add_flag("--time", parsed.options.time, "Print the elapsed seconds on standard error");
  app->add_flag("--status", parsed.status,
                std::string("Show the percent done and the time left on standard error, one line "
                            "rewritten in place and cleared at the end (default: when standard "
                            "error is a terminal") +
                    (mpi ? ", rank 0's" : "") + ")");
  app->add_flag("--no-status", parsed.no_status, "Never show the --status line");
  if (!mpi) {
    app->add_flag("--stats", parsed.options.stats,
                  "Print the seconds spent in each phase of the sieve, summed over the "
                  "threads, and the numbers sieved a thread-second, on standard error");
  }
  if (mpi) {
    app->add_flag("--stats", parsed.options.stats,
                  "Print each rank's chunks, primes and busy seconds, then the imbalance, on "
                  "standard error");
    app->add_option("--chunk", parsed.chunk,
                    "Numbers per chunk, the unit a rank takes (default: about 32 per rank)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app->add_option("-o,--output", parsed.options.output,
                    "Write the result line to FILE, checked, instead of standard output")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check([](const std::string& file) {
          return file.empty() ? std::string("FILE is empty") : std::string();
        });
    app->add_option("--journal", parsed.options.journal,
                    "Record each finished chunk in FILE; started again with the same FILE, the "
                    "job counts only the chunks missing from it (without --chunk it takes the "
                    "journal's chunk length)")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check([](const std::string& file) {
          return file.empty() ? std::string("FILE is empty") : std::string();
        });
  }
  app->add_flag("-v,--version", parsed.options.version, "Print the version and exit");
  if (!mpi) {
    app->add_flag("--cpu-info", parsed.options.cpu_info,
                  "Print the instruction set the sieve uses (PARPRIMES_ISA=portable|avx2|avx512 "
                  "lowers it), the processor's features, the cache sizes and the segment size "
                  "(that of -s when given with it), and exit");
  }
  auto formatter = std::make_shared<Formatter>(program);
  formatter->column_width(kHelpColumn);
  app->formatter(formatter);
  return app;
}

// A refused value as the message shows it: quoted, or named when there is nothing to see.
std::string shown(const std::string& text) {
  if (text.empty()) return "an empty value";
  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
    return "a blank value '" + text + "'";
  return "'" + text + "'";
}

// The reason parse_count gives for a refusal, as a note after the refused text: " (past
// 2^64 - 1)"; nothing for plain junk, where the quoted text says enough.
std::string why_refused(std::string_view refusal) {
  if (refusal.empty() || refusal == "not a number") return "";
  return " (" + std::string(refusal) + ")";
}

// N of -n: a number as read_number reads them, negative too ("-3", "5-8").
int64_t read_signed(const std::string& name, const std::string& text) {
  const SignedParse parsed = parse_signed_explained(text);
  if (!parsed.value)
    throw UsageError(name + " must be a whole number from -9223372036854775808 to " +
                     "9223372036854775807, not " + shown(text) + why_refused(parsed.refusal));
  return *parsed.value;
}

uint64_t read_number(const std::string& name, const std::string& text) {
  const CountParse parsed = parse_count_explained(text);
  if (!parsed.value)
    throw UsageError(name + " must be a whole number from 0 to 18446744073709551615, not " +
                     shown(text) + why_refused(parsed.refusal));
  return *parsed.value;
}

// The kinds of -c N and -p N, written -c2, --count=2, -p3, --print=3 as primesieve users
// write them, or -c / -p alone for N = 1: recorded in `parsed` and taken out of the arguments,
// which keep a bare -c / -p for CLI11. N is one digit from 1 to 6, or several such digits
// for several kinds, each once (-c23 is -c2 -c3); anything else joined to them is an error. A bare
// -c, -p, --count or --print followed by an argument of one digit takes it as its N, as primesieve
// reads "-c 2 1e8" and "1e8 -c 2" (twins): never a STOP there, and 0 or 7 to 9 is an error as -c7
// is; a longer number ("-c 12") is left to be the interval's. Only options count, before a "--"
// that ends them. Without `with_print` (segsieve_mpi, which prints no primes) -p and --print are
// left as they are.
std::vector<std::string> take_tuplet_kinds(const std::vector<std::string>& args, Parsed& parsed,
                                           bool with_print) {
  std::vector<std::string> out;
  out.reserve(args.size());
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") options_ended = true;
    struct Form {
      const char* name;
      const char* plain;  // what CLI11 is left
      unsigned* kinds;
    };
    const std::array<Form, 4> forms = {{{"--count", "-c", &parsed.options.count_kinds},
                                        {"--print", "-p", &parsed.options.print_kinds},
                                        {"-c", "-c", &parsed.options.count_kinds},
                                        {"-p", "-p", &parsed.options.print_kinds}}};
    const Form* form = nullptr;
    std::string value;
    for (const Form& f : forms) {
      if (!with_print && f.kinds == &parsed.options.print_kinds) continue;  // segsieve_mpi
      const std::string_view name = f.name;
      if (options_ended || !arg.starts_with(name)) continue;
      const bool long_form = name.starts_with("--");
      if (arg.size() == name.size()) {
        const bool digit_next = i + 1 < args.size() && args[i + 1].size() == 1 &&
                                args[i + 1][0] >= '0' && args[i + 1][0] <= '9';
        value = digit_next ? args[++i] : "1";
      } else if (long_form && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
      } else if (!long_form && arg[2] >= '0' && arg[2] <= '9') {
        value = arg.substr(2);
      } else {
        continue;  // another option (--counter), or short flags run together (-ph)
      }
      form = &f;
      break;
    }
    if (form == nullptr) {
      out.push_back(arg);
      continue;
    }
    unsigned kinds = 0;
    for (const char digit : value) {
      const unsigned kind = digit >= '1' && digit <= '6' ? segsieve::tuplet_kind(digit - '0') : 0;
      if (kind == 0 || (kinds & kind) != 0) {
        kinds = 0;
        break;
      }
      kinds |= kind;
    }
    if (kinds == 0)
      throw UsageError(std::string(form->name) + " takes N from 1 to 6 (1 primes, 2 twins, " +
                       "3 triplets, 4 quadruplets, 5 quintuplets, 6 sextuplets), or several " +
                       "such digits, each once, not " + shown(value));
    *form->kinds |= kinds;
    out.push_back(form->plain);
  }
  return out;
}

// CLI11 reads "--sum=0" or "--time=no" as a flag turned off; here a flag is on when it is
// given, and a value written to it is refused. Only what CLI11 takes for options counts:
// "--name=value" and "-p=value" before a "--" that ends them.
void refuse_flag_values(const CLI::App& app, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return;
    const size_t equals = arg.find('=');
    const bool long_form = arg.starts_with("--") && equals != std::string::npos;
    const bool short_form = arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && equals == 2;
    if (!long_form && !short_form) continue;
    const std::string name = arg.substr(0, equals);
    for (const CLI::Option* option : app.get_options())
      if (option->get_expected_max() == 0 && option->check_name(name))
        throw UsageError(name + " takes no value, not '" + arg + "'");
  }
}

// CLI11's messages for arguments it could not place, in our words:
//   "The following argument(s) was/were not expected: X ..."  -> an unknown option or a number
//     too many;
//   "START STOP: At Most 2 required but received N"            -> too many numbers;
//   "--threads: 1 required N missing"                          -> the option needs a value.
// Anything else keeps CLI11's text.
std::string in_our_words(const CLI::ParseError& error) {
  const std::string text = error.what();
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return text;
  const std::string head = text.substr(0, colon);
  const std::string rest = text.substr(colon + 2);
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::string first = rest.substr(0, rest.find(' '));
    if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
    return "one argument too many: '" + first + "' (the numbers are [START] STOP)";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (head == "START STOP" && rest.starts_with("At Most 2 required but received ")) {
      return "too many numbers: " + rest.substr(rest.rfind(' ') + 1) +
             " given, at most two (START and STOP)";
    }
    if (rest.ends_with(" missing")) return head + " needs a value";
  }
  return text;
}

// --help and --version are given alone: anything beside them is refused rather than ignored.
void require_alone(const std::vector<std::string>& args, const char* name, const char* alias) {
  if (args.size() != 1 || (args[0] != name && (alias == nullptr || args[0] != alias)))
    throw UsageError(std::string(name) + " must be the only argument");
}

// --cpu-info is given alone or with -s, whose segment it then shows.
void require_alone_or_with_size(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options())
    if (option->count() > 0 && !option->check_name("--cpu-info") && !option->check_name("--size"))
      throw UsageError("--cpu-info must be the only argument, or be given with -s alone");
}

// -s KiB: 16 to 8192 (the engine's bounds), rounded down to a power of two (the engine's
// segments are one).
void read_size(const std::string& text, Options& options) {
  constexpr uint64_t kLeast = segsieve::kMinSegmentBytes >> 10;
  constexpr uint64_t kMost = segsieve::kMaxSegmentBytes >> 10;
  const CountParse kib = parse_count_explained(text);
  if (!kib.value || *kib.value < kLeast || *kib.value > kMost)
    throw UsageError("--size must be a whole number of KiB from " + std::to_string(kLeast) +
                     " to " + std::to_string(kMost) + ", not " + shown(text) +
                     why_refused(kib.refusal));
  options.size_asked = *kib.value;
  options.segment_kib = std::bit_floor(*kib.value);
}

Options parse(const std::vector<std::string>& args, int default_threads, Program program) {
  Parsed parsed;
  const auto app = make_app(parsed, default_threads, program);
  const std::vector<std::string> plain =
      take_tuplet_kinds(args, parsed, program == Program::segsieve);
  refuse_flag_values(*app, plain);
  try {
    std::vector<std::string> reversed(plain.rbegin(), plain.rend());
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    require_alone(args, "--help", "-h");
    parsed.options.help = true;
    return parsed.options;
  } catch (const CLI::ParseError& e) {
    throw UsageError(in_our_words(e));
  }
  Options options = parsed.options;
  if (options.version) {
    require_alone(args, "--version", "-v");
    return options;
  }
  if (program == Program::segsieve && app->count("--size") > 0) read_size(parsed.size, options);
  if (options.cpu_info) {
    require_alone_or_with_size(*app);
    return options;
  }
  if (parsed.status && parsed.no_status)
    throw UsageError("--status and --no-status cannot be combined");
  if (parsed.status) options.status = StatusMode::on;
  if (parsed.no_status) options.status = StatusMode::off;
  // -p or -c within a run of short flags (-pt 2) was left to CLI11: N = 1.
  if (options.print && options.print_kinds == 0) options.print_kinds = segsieve::tuplet_kind(1);
  if (parsed.count && options.count_kinds == 0) options.count_kinds = segsieve::tuplet_kind(1);
  if (options.print && options.sum) throw UsageError("--print and --sum cannot be combined");
  if (options.print && parsed.count) throw UsageError("--print and --count cannot be combined");
  if (parsed.count && options.sum) throw UsageError("--count and --sum cannot be combined");
  const bool dist = app->count("--dist") > 0;
  if (options.nth) {
    if (options.print || options.sum || parsed.count || dist)
      throw UsageError(std::string("-n and ") +
                       (options.print ? "--print"
                        : options.sum ? "--sum"
                        : dist        ? "--dist"
                                      : "--count") +
                       " cannot be combined");
    if (parsed.numbers.empty()) throw UsageError("N is missing");
    options.nth_n = read_signed("N", parsed.numbers[0]);
    if (parsed.numbers.size() == 2) options.start = read_number("START", parsed.numbers[1]);
  }
  if (dist) {
    if (parsed.numbers.size() == 2)
      throw UsageError("--dist and STOP cannot be combined: -d DIST sieves [START, START + DIST]");
    if (parsed.numbers.size() == 1) options.start = read_number("START", parsed.numbers[0]);
    const uint64_t length = read_number("DIST", parsed.dist);
    if (length > UINT64_MAX - options.start)
      throw UsageError("START + DIST is past 2^64 - 1: " + std::to_string(options.start) + " + " +
                       std::to_string(length));
    options.stop = options.start + length;
  } else if (parsed.numbers.empty()) {
    throw UsageError("STOP is missing");
  }
  if (!options.nth && !dist) {
    if (parsed.numbers.size() == 2) options.start = read_number("START", parsed.numbers[0]);
    options.stop = read_number("STOP", parsed.numbers.back());
  }
  options.threads = default_threads;
  // A value given at all is read, "" too (CLI11 passes an empty argument through).
  if (app->count("--threads") > 0) {
    const std::optional<uint64_t> t = parse_count(parsed.threads);
    if (!t || *t < 1 || *t > static_cast<uint64_t>(segsieve::kMaxThreads))
      throw UsageError("--threads must be a whole number from 1 to 1024, not " +
                       shown(parsed.threads));
    options.threads = static_cast<int>(*t);
  }
  if (program == Program::segsieve_mpi && app->count("--chunk") > 0) {
    const CountParse c = parse_count_explained(parsed.chunk);
    if (!c.value || *c.value == 0)
      throw UsageError("--chunk must be a whole number from 1 to 18446744073709551615, not " +
                       shown(parsed.chunk) + why_refused(c.refusal));
    options.chunk = *c.value;
  }
  return options;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args, int default_threads, Program program) {
  try {
    return parse(args, default_threads, program);
  } catch (const UsageError& e) {
    throw UsageError(parprimes::text::escape_controls(e.what()));
  }
}

std::string help_text(int default_threads, Program program) {
  Parsed parsed;
  const auto app = make_app(parsed, default_threads, program);
  std::string text = app->help();
  while (text.ends_with("\n\n")) text.pop_back();
  const bool mpi = program == Program::segsieve_mpi;
  const std::string exit_status =
      std::string(
          "Exit status: 0 on success, 1 when the output cannot be written, memory runs "
          "out or a thread cannot be started, 2 for bad usage. --help and --version are "
          "given alone") +
      (mpi ? "" : ", --cpu-info alone or with -s") +
      "; a flag takes no value (--sum, not --sum=1); an option given twice takes its last "
      "value (-t 1 -t 2 is -t 2).";
  return text + "\n" + wrapped(exit_status, kHelpWidth) + "\n" +
         (mpi ? "--journal FILE: status 2 when FILE is another job's journal (left as it was) or\n"
                "is the --output file, or when the job has more than 1000000 chunks (a journal\n"
                "stays under 50 MB, up to 95 MB with -c: give a longer --chunk); 1 when another\n"
                "job is using FILE, it is not a journal, a line of it is damaged or it cannot be\n"
                "opened or written.\n"
              : "") +
         "\n" + (mpi ? kMpiExamples : kExamples);
}

const char* program_name(Program program) {
  return program == Program::segsieve_mpi ? "segsieve_mpi" : "segsieve";
}

std::string usage_hint(Program program) {
  return std::string("Try '") + program_name(program) + " --help'.\n";
}

std::string version_line(Program program) {
  return parprimes::version_line(program_name(program)) + "\n";
}

std::string threads_note(int threads, int cores) {
  if (threads <= cores) return "";
  return "note: " + std::to_string(threads) + " threads on " + std::to_string(cores) +
         " logical cores share them, which is slower than -t " + std::to_string(cores);
}

namespace {

std::string size_text(const segsieve::CacheSize& c) {
  if (c.bytes == 0) return "not known";
  if (c.bytes % (1024 * 1024) == 0)
    return std::to_string(c.bytes >> 20) + " MiB (" + c.source + ")";
  if (c.bytes % 1024 == 0) return std::to_string(c.bytes >> 10) + " KiB (" + c.source + ")";
  return std::to_string(c.bytes) + " bytes (" + c.source + ")";
}

std::string yes_no(bool b) {
  return b ? " yes" : " no";
}

}  // namespace

std::string cpu_info_text(const Options& options) {
  const segsieve::CpuFeatures& f = segsieve::cpu_features();
  std::string text = "Instruction set: " + std::string(segsieve::isa_name(segsieve::active_isa())) +
                     " (" + segsieve::isa_reason() + ")\n";
  text += "Processor: AVX2" + yes_no(f.avx2) + ", BMI2" + yes_no(f.bmi2) + ", POPCNT" +
          yes_no(f.popcnt) + ", AVX-512 F" + yes_no(f.avx512f) + ", DQ" + yes_no(f.avx512dq) +
          ", BW" + yes_no(f.avx512bw) + ", VL" + yes_no(f.avx512vl) + ", VBMI" +
          yes_no(f.avx512vbmi) + ", VBMI2" + yes_no(f.avx512vbmi2) + ", VPOPCNTDQ" +
          yes_no(f.avx512vpopcntdq) + ", BITALG" + yes_no(f.avx512bitalg) + "; the OS saves YMM" +
          yes_no(f.os_ymm) + ", ZMM" + yes_no(f.os_zmm) + "\n";
  text += "L1 data cache: " + size_text(segsieve::l1d_cache()) + "\n";
  text += "L2 cache: " + size_text(segsieve::l2_cache()) + "\n";
  if (options.segment_kib != 0) {
    text += "Segment: " + std::to_string(options.segment_kib) + " KiB (set by -s " +
            std::to_string(options.size_asked) +
            (options.segment_kib != options.size_asked ? ", rounded down to a power of two" : "") +
            ", for every STOP)\n";
  } else {
    text += "Segment: " + std::to_string(segsieve::segment_bytes() >> 10) + " KiB (" +
            segsieve::segment_reason() + ")\n";
  }
  return text;
}

std::string isa_warning(Program program) {
  const std::string value = segsieve::unknown_isa_request();
  if (value.empty()) return "";
  return std::string(program_name(program)) + ": PARPRIMES_ISA=" + text::escape_controls(value) +
         " is not portable, avx2 or avx512: ignored\n";
}

std::string write_stdout(std::string_view text) {
  // errno is read right after the call that failed; a later call may change it.
  errno = 0;
  int failure = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failure = errno;
  if (std::fflush(stdout) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::ferror(stdout) == 0) return "";
  return failure != 0 ? std::strerror(failure) : "an earlier write failed";
}

}  // namespace parprimes::segsieve_cli
