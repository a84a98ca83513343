// The Windows side of running a program: CreateProcessW with a command line
// that splits back into exactly the test's words, and pipes for the output
// streams, read on threads of their own so that neither can stall the other.
#include <windows.h>

#include <string>
#include <thread>

#include "sales_process.hpp"

namespace sales_test {
namespace {

// UTF-8 to the UTF-16 of a Windows command line. Bytes that are not UTF-8
// cannot be typed on Windows: each bad sequence arrives as one U+FFFD, as
// the program reads it on POSIX, so that the same expectations hold. An
// encoded surrogate (ED A0 80 to ED BF BF) stands for that lone UTF-16
// unit: the one thing a Windows command line holds that UTF-8 cannot.
std::wstring command_line_text(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    char32_t c = lead;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, c = lead & 0x0Fu, low = lead == 0xE0 ? 0xA0 : 0x80;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, c = lead & 0x07u, low = lead == 0xF0 ? 0x90 : 0x80,
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else if (lead >= 0x80) {
      c = 0xFFFD;
    }
    std::size_t length = 1;
    for (; length <= more; ++length) {
      const unsigned char byte =
          i + length < text.size() ? static_cast<unsigned char>(text[i + length]) : 0;
      if (byte < low || byte > high) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (byte & 0x3Fu);
      low = 0x80, high = 0xBF;
    }
    i += length;
    if (c < 0x10000) {
      out += static_cast<wchar_t>(c);
    } else {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Quotes a word so that the usual Windows rules read it back unchanged:
// backslashes count only before a quotation mark.
void append_word(std::wstring& line, const std::wstring& word) {
  line += L" \"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring program_path(const std::string& program) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::wstring relative = command_line_text(program);
  for (wchar_t& c : relative) {
    if (c == L'/') c = L'\\';
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + relative;
}

std::string not_run(const char* what) {
  return std::string("not run: ") + what + ": error " + std::to_string(GetLastError());
}

// The child's end of one output stream, and the test's end when it reads it.
struct StreamEnds {
  HANDLE read = nullptr;
  HANDLE write = nullptr;  // handed to the child; nullptr: no stream at all
};

StreamEnds plan_stream(Sink sink) {
  StreamEnds ends;
  if (sink == Sink::closed || sink == Sink::dev_full) return ends;  // no /dev/full here
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (!CreatePipe(&ends.read, &ends.write, &inherited, 0)) return {};
  SetHandleInformation(ends.read, HANDLE_FLAG_INHERIT, 0);
  if (sink == Sink::closed_pipe) {
    // Closed before the child starts, so that its first write meets no
    // reader every time.
    CloseHandle(ends.read);
    ends.read = nullptr;
  }
  return ends;
}

void collect(HANDLE pipe, std::string& text) {
  if (pipe == nullptr) return;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(pipe);
}

}  // namespace

Outcome run_sales(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  Streams streams) {
  return run_program(SALES_BINARY, dir, args, streams);
}

Outcome run_program(const std::string& name, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, Streams streams) {
  const std::wstring program = program_path(name);
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& arg : args) append_word(line, command_line_text(arg));

  const StreamEnds out = plan_stream(streams.out);
  const StreamEnds err = plan_stream(streams.err);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  // No console of its own: its output goes only where the test says.
  const BOOL started =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                     nullptr, dir.wstring().c_str(), &startup, &process);
  Outcome outcome;
  if (!started) outcome.ended = not_run("CreateProcessW");
  for (const HANDLE handle : {out.write, err.write, input}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }

  std::thread out_reader(collect, out.read, std::ref(outcome.out));
  collect(err.read, outcome.err);
  out_reader.join();
  if (!started) return outcome;

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (GetExitCodeProcess(process.hProcess, &status)) {
    outcome.ended = "exit " + std::to_string(status);
  } else {
    outcome.ended = not_run("GetExitCodeProcess");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

}  // namespace sales_test
