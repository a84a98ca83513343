// Where the program's text goes: standard output for results and
// confirmations, standard error for refusals and failures.
//
// Commands build each message whole and hand it over in one call, so a long
// report reaches the system as one big write instead of thousands of small
// ones. A stream that cannot take more text (a reader that went away, a full
// disk, a closed descriptor) is dropped for the rest of the run, and write
// says so: by then any change to the ledger has already been made, and only
// a command that changed it has something left to tell on the other stream.
#pragma once

#include <string>
#include <string_view>

namespace sales {

enum class Stream { out, err };

class Console {
 public:
  virtual ~Console() = default;
  // False when the stream did not take the whole text, now or before.
  virtual bool write(Stream stream, std::string_view text) = 0;
  // Said by a command that changed the books once it has told on standard
  // error what standard output could not take: the change stands, so a
  // caller that watches for lost output has nothing more to say of it.
  virtual void lost_output_told() {}
};

// The process's own standard output and standard error.
class SystemConsole final : public Console {
 public:
  bool write(Stream stream, std::string_view text) override;

 private:
  bool out_failed_ = false;
  bool err_failed_ = false;
};

// Keeps what the commands write, for tests.
class TextConsole final : public Console {
 public:
  bool write(Stream stream, std::string_view text) override;

  std::string out;
  std::string err;
};

}  // namespace sales
