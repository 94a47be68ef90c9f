// The key decoder fed arbitrary terminal bytes, in chunks with quiet spells of
// fuzzer-chosen length between them, as reads arrive from a real terminal.
//
// Input layout (FuzzedDataProvider): the bytes fed come from the front; from
// the back, per chunk, one byte for its length (1 + b % 16) and one for the
// quiet spell after it (b * 5 ms, so both sides of 50 ms and 1 s occur).
//
// Checked on every run:
// - a 0 (the announcement of a scan code) is always followed by a scan code;
// - the ESC key comes only out of a quiet spell, never out of a byte fed: an
//   ESC with anything after it in time is Alt (ESC ESC is Alt-Esc);
// - a quiet spell shorter than the decoder's patience changes nothing, and
//   one at least that long leaves nothing pending;
// - no letter leaks from inside an escape sequence: wherever the bytes fed
//   contain a complete CSI (ESC [ parameters/intermediates final), an SS3
//   (ESC O parameters final), a Linux console ESC [ [ x or an X10 mouse
//   report ESC [ M b x y, and no long enough quiet spell fell inside it, the
//   keys it produced are nothing or exactly one key: 0 and a scan code (or,
//   for SS3, one keypad character). Its ESC lets out nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "key_decoder.h"

namespace {

using varnholt::KeyDecoder;
using varnholt::kEscKey;
using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;
using Keys = KeyDecoder::Keys;


bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

using Emitted = std::vector<std::uint8_t>;  // keys as recorded; most bytes emit none, which costs nothing

std::string as_text(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  return escaped(std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from));
}

std::string as_text(const Emitted& keys) {
  std::string out;
  for (const std::uint8_t key : keys) out += std::to_string(key) + ' ';
  return out.empty() ? "nothing" : out;
}

// What one run did, byte by byte.
struct Trace {
  std::vector<std::uint8_t> bytes;  // every byte fed, in order
  std::vector<Emitted> fed_keys;    // the keys out of feeding bytes[i]
  std::vector<Emitted> quiet_keys;  // the keys out of quiet spells just before bytes[i]
  std::vector<bool> resolved;       // a quiet spell just before bytes[i] was at least the decoder's patience

  void append(std::uint8_t byte, const Keys& keys, Emitted pending_quiet_keys, bool pending_resolved) {
    bytes.push_back(byte);
    fed_keys.emplace_back(keys.begin(), keys.end());
    quiet_keys.push_back(std::move(pending_quiet_keys));
    resolved.push_back(pending_resolved);
  }
};

// The ESC key itself, as opposed to a scan code of 27 (Alt-]).
bool holds_esc_key(const Emitted& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 0) {
      ++i;
    } else if (keys[i] == kEscKey) {
      return true;
    }
  }
  return false;
}

bool scan_codes_complete(const Emitted& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    if (i + 1 == keys.size() || keys[i + 1] == 0) return false;
    ++i;
  }
  return true;
}

// Feeds the input and records what each byte and each quiet spell produced.
Trace run(FuzzedDataProvider& input) {
  Trace trace;
  KeyDecoder decoder;
  Keys keys;  // drained after every call, as the console drains its own
  Emitted quiet_keys;
  bool resolved = false;
  while (input.remaining_bytes() > 0) {
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    const std::chrono::milliseconds quiet(input.ConsumeIntegral<std::uint8_t>() * 5);
    for (const std::uint8_t byte : input.ConsumeBytes<std::uint8_t>(length)) {
      decoder.feed(byte, keys);
      trace.append(byte, keys, std::move(quiet_keys), resolved);
      keys.clear();
      if (!scan_codes_complete(trace.fed_keys.back()))
        finding("feeding " + std::to_string(byte) + " emitted a lone 0: " + as_text(trace.fed_keys.back()));
      if (holds_esc_key(trace.fed_keys.back()))
        finding("feeding " + std::to_string(byte) + " emitted the ESC key: " + as_text(trace.fed_keys.back()));
      quiet_keys.clear();
      resolved = false;
    }
    const std::optional<std::chrono::milliseconds> patience = decoder.patience();
    decoder.idle(quiet, keys);
    const Emitted emitted(keys.begin(), keys.end());
    keys.clear();
    if (!scan_codes_complete(emitted)) finding("a quiet spell emitted a lone 0: " + as_text(emitted));
    if (patience && quiet >= *patience) {
      if (decoder.patience()) finding("a quiet spell as long as the decoder's patience left a sequence pending");
      resolved = true;
    } else {
      if (!emitted.empty()) finding("a quiet spell shorter than the decoder's patience emitted " + as_text(emitted));
      if (decoder.patience() != patience) finding("a quiet spell shorter than the decoder's patience changed it");
    }
    quiet_keys.insert(quiet_keys.end(), emitted.begin(), emitted.end());
  }
  decoder.reset();
  if (decoder.patience()) finding("reset() left a sequence pending");
  return trace;
}

// A complete escape sequence found in the bytes fed: [esc, end) and what kind.
enum class Kind { Csi, Ss3, LinuxKey, Mouse };
struct Sequence {
  std::size_t esc;
  std::size_t end;
  Kind kind;
};

// The CSI starting at `esc`, if the bytes complete one. rxvt's Shift keys end
// at a "$" after plain digits ("2$"), so that "$" is a final byte there.
std::optional<Sequence> csi_at(const std::vector<std::uint8_t>& bytes, std::size_t esc) {
  std::size_t i = esc + 2;
  bool digits_only = true;
  for (; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    const bool empty = i == esc + 2;
    if (empty && byte == '[') return Sequence{esc, i + 2, Kind::LinuxKey};  // one byte names the key
    if (empty && byte == 'M') return Sequence{esc, i + 4, Kind::Mouse};     // three raw bytes follow
    if (is_final(byte) || (byte == '$' && !empty && digits_only)) return Sequence{esc, i + 1, Kind::Csi};
    if (!is_parameter(byte) && !is_intermediate(byte)) return std::nullopt;
    digits_only = digits_only && byte >= '0' && byte <= '9';
  }
  return std::nullopt;
}

std::optional<Sequence> ss3_at(const std::vector<std::uint8_t>& bytes, std::size_t esc) {
  for (std::size_t i = esc + 2; i < bytes.size(); ++i) {
    if (is_final(bytes[i])) return Sequence{esc, i + 1, Kind::Ss3};
    if (!is_parameter(bytes[i])) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Sequence> sequence_at(const std::vector<std::uint8_t>& bytes, std::size_t esc) {
  if (bytes[esc] != kEscKey || esc + 1 >= bytes.size()) return std::nullopt;
  std::optional<Sequence> found;
  if (bytes[esc + 1] == '[') found = csi_at(bytes, esc);
  if (bytes[esc + 1] == 'O') found = ss3_at(bytes, esc);
  if (!found || found->end > bytes.size()) return std::nullopt;
  // The byte after ESC [ [ and the raw bytes of a mouse report are never control codes.
  for (std::size_t i = esc + 2; i < found->end; ++i) {
    if (is_control(bytes[i])) return std::nullopt;
  }
  return found;
}

bool is_keypad_character(std::uint8_t key) {
  return std::string_view("0123456789+-*/.=\r").find(static_cast<char>(key)) != std::string_view::npos;
}

void check_sequence(const Trace& trace, const Sequence& sequence) {
  for (std::size_t i = sequence.esc + 1; i < sequence.end; ++i) {
    if (trace.resolved[i]) return;  // a long quiet spell cut it short: it is no sequence any more
  }
  const auto where = [&] {
    return "\"" + as_text(trace.bytes, sequence.esc, sequence.end) + "\" after \"" +
           as_text(trace.bytes, 0, sequence.esc) + "\"";
  };
  const Emitted& at_esc = trace.fed_keys[sequence.esc];
  if (!at_esc.empty()) finding("the ESC of " + where() + " emitted " + as_text(at_esc));

  Emitted keys;
  for (std::size_t i = sequence.esc + 1; i < sequence.end; ++i) {
    keys.insert(keys.end(), trace.quiet_keys[i].begin(), trace.quiet_keys[i].end());
    keys.insert(keys.end(), trace.fed_keys[i].begin(), trace.fed_keys[i].end());
  }
  const bool one_scan_code = keys.size() == 2 && keys[0] == 0 && keys[1] != 0;
  const bool keypad = sequence.kind == Kind::Ss3 && keys.size() == 1 && is_keypad_character(keys[0]);
  const bool swallowed = sequence.kind == Kind::Mouse && keys.empty();
  const bool allowed = sequence.kind == Kind::Mouse ? swallowed : keys.empty() || one_scan_code || keypad;
  if (!allowed) finding(where() + " emitted " + as_text(keys));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Trace trace = run(input);
  for (std::size_t esc = 0; esc < trace.bytes.size(); ++esc) {
    if (const std::optional<Sequence> sequence = sequence_at(trace.bytes, esc)) check_sequence(trace, *sequence);
  }
  return 0;
}
