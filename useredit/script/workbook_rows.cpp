#include "workbook_rows.h"

#include <expat.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <exception>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "failure.h"
#include "file.h"
#include "signals.h"

namespace varnholt {

namespace {

// ---- The archive: minizip, reading the descriptor with pread ----

// The descriptor as minizip reads it: a position of our own, so that the
// file's offset (standard input's, perhaps shared) is never moved.
struct ArchiveStream {
  File file;  // borrowed: released, never closed
  std::uint64_t at = 0;
  std::uint64_t size = 0;
  bool failed = false;
  explicit ArchiveStream(int fd) : file(fd) {
    std::int64_t bytes = 0;
    failed = file.size(bytes) != 0;
    size = static_cast<std::uint64_t>(bytes);
  }
  ~ArchiveStream() { file.release(); }
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;
};

ArchiveStream& stream_of(voidpf stream) { return *static_cast<ArchiveStream*>(stream); }

voidpf ZCALLBACK open_stream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK read_stream(voidpf, voidpf stream, void* buffer, uLong size) {
  ArchiveStream& s = stream_of(stream);
  std::size_t got = 0;
  if (s.file.read_at({static_cast<std::uint8_t*>(buffer), size}, static_cast<std::int64_t>(s.at), got) != 0) {
    s.failed = true;
    return 0;
  }
  s.at += got;
  return static_cast<uLong>(got);
}

uLong ZCALLBACK write_stream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tell_stream(voidpf, voidpf stream) { return stream_of(stream).at; }

long ZCALLBACK seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveStream& s = stream_of(stream);
  const std::uint64_t from = origin == ZLIB_FILEFUNC_SEEK_CUR ? s.at : origin == ZLIB_FILEFUNC_SEEK_END ? s.size : 0;
  s.at = from + offset;
  return 0;
}

int ZCALLBACK close_stream(voidpf, voidpf) { return 0; }

int ZCALLBACK error_stream(voidpf, voidpf stream) { return stream_of(stream).failed ? 1 : 0; }

class Archive {
 public:
  explicit Archive(int fd) : stream_(fd) {
    zlib_filefunc64_def calls{};
    calls.zopen64_file = open_stream;
    calls.zread_file = read_stream;
    calls.zwrite_file = write_stream;
    calls.ztell64_file = tell_stream;
    calls.zseek64_file = seek_stream;
    calls.zclose_file = close_stream;
    calls.zerror_file = error_stream;
    calls.opaque = &stream_;
    if (!stream_.failed) zip_ = unzOpen2_64("workbook", &calls);
  }
  ~Archive() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool is_open() const { return zip_ != nullptr; }
  // Makes `name` (in any case, as the format's names are) the entry read:
  // minizip finds it and hands over its bytes as stored, ISA-L inflates
  // them (twice as fast as zlib, which a sheet's 760 MB of XML feel).
  bool open_entry(const std::string& name) {
    unz_file_info64 info{};
    int method = 0;
    int level = 0;
    if (unzLocateFile(zip_, name.c_str(), 2) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        (info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
        unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK)
      return false;
    entry_ = Entry{static_cast<std::uint32_t>(info.crc), 0, method == Z_DEFLATED, false};
    if (entry_.deflated) {
      isal_inflate_init(inflating_.get());
      inflating_->avail_in = 0;
    }
    return true;
  }
  // The next piece of the entry, decompressed: its size, 0 at its end, less
  // than 0 for a damaged entry: one that does not inflate, or whose bytes
  // are not those its checksum was made of.
  int read(char* buffer, unsigned size) {
    const int got = entry_.deflated ? inflate(buffer, size) : unzReadCurrentFile(zip_, buffer, size);
    if (got < 0) return got;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    entry_.crc = crc32_gzip_refl(entry_.crc, bytes, static_cast<std::uint64_t>(got));
    if (got == 0 && entry_.crc != entry_.expected_crc) return -1;
    return got;
  }

 private:
  struct Entry {
    std::uint32_t expected_crc = 0;
    std::uint32_t crc = 0;
    bool deflated = false;
    bool stored_read = false;  // the deflated bytes all read from the archive
  };

  int inflate(char* buffer, unsigned size) {
    inflate_state& state = *inflating_;
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    state.avail_out = size;
    while (state.avail_out == size && state.block_state != ISAL_BLOCK_FINISH) {
      if (state.avail_in == 0) {
        if (entry_.stored_read) return -1;  // the entry ends inside its data
        const int got = unzReadCurrentFile(zip_, deflated_.data(), static_cast<unsigned>(deflated_.size()));
        if (got < 0) return -1;
        entry_.stored_read = got == 0;
        state.next_in = deflated_.data();
        state.avail_in = static_cast<std::uint32_t>(got);
      }
      if (isal_inflate(&state) != ISAL_DECOMP_OK) return -1;
    }
    return static_cast<int>(size - state.avail_out);
  }

  ArchiveStream stream_;
  unzFile zip_ = nullptr;
  Entry entry_;
  std::unique_ptr<inflate_state> inflating_ = std::make_unique<inflate_state>();
  std::vector<std::uint8_t> deflated_ = std::vector<std::uint8_t>(64 * 1024);
};

// ---- XML: expat, a piece of an entry at a time ----

// A name without its prefix ("x:row" is "row", "r:id" is "id"): what the
// parts of the format are known by, whichever namespace (transitional or
// strict) and prefixes a spreadsheet writes. Namespaces are not resolved:
// that doubles expat's time on a sheet, and no two names the reader looks
// at differ only in their namespace. Found in one pass over the name: every
// element and attribute of the sheet's millions of cells comes through here.
std::string_view local_name(const XML_Char* name) {
  const XML_Char* local = name;
  const XML_Char* at = name;
  for (; *at != '\0'; ++at) {
    if (*at == ':') local = at + 1;
  }
  return {local, static_cast<std::size_t>(at - local)};
}

std::string_view attribute(const XML_Char** attributes, std::string_view name) {
  for (; *attributes != nullptr; attributes += 2) {
    if (local_name(attributes[0]) == name) return attributes[1];
  }
  return {};
}

// What one part of the workbook makes of its elements. A part says why it
// must stop by setting `stop`; the reading then ends there.
class XmlPart {
 public:
  explicit XmlPart(std::string_view root) : root_(root) {}
  virtual ~XmlPart() = default;
  virtual void start(std::string_view name, const XML_Char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  std::string_view root() const { return root_; }
  std::string stop;

 private:
  std::string_view root_;
};

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Only a part in UTF-8 is the same bytes to another parser as to expat: one
// that says it is in another encoding, or begins as UTF-16 does, is read by
// expat alone.
bool is_utf8(std::string_view encoding) {
  constexpr std::string_view kUtf8 = "utf-8";
  const auto same = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; };
  return encoding.size() == kUtf8.size() && std::equal(encoding.begin(), encoding.end(), kUtf8.begin(), same);
}

bool begins_as_utf8(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || (bytes.size() > 1 && bytes[0] == '<' && bytes[1] != '\0');
}

// Where a sheet's reading by expat stops, so that its rows are read a run at
// a time: just past the start tag of its table of rows, and the names (as
// the sheet writes them, prefixes and all) of the tags that enclose them.
struct RowsBegin {
  std::uint64_t at = 0;  // in the part's bytes
  std::string root;
  std::string table;
};

// The reading of one part: its parser, and what its handlers met. Nothing
// the handlers do may throw through expat's C frames, so an exception is
// kept and thrown again once the parser has returned.
class PartReading {
 public:
  static constexpr std::uint64_t kLongestPiece = 1u << 20;

  // `lines_before` are the part's lines before the bytes this parser is
  // given, so that a fault is told at the part's own line.
  PartReading(XmlPart& part, std::string name, std::uint64_t lines_before = 0)
      : part_(part), name_(std::move(name)), lines_before_(lines_before) {
    parser_.reset(XML_ParserCreate(nullptr));
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_.get(), this);
    // Entities of a document type could only inflate a part: none is read.
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(
        parser_.get(), [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
          static_cast<PartReading*>(self)->refuse("it holds a document type declaration, which no workbook does");
        });
    XML_SetXmlDeclHandler(parser_.get(), [](void* self, const XML_Char*, const XML_Char* encoding, int) {
      if (encoding != nullptr && !is_utf8(encoding)) static_cast<PartReading*>(self)->not_utf8_ = true;
    });
    XML_SetElementHandler(parser_.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser_.get(), on_text);
  }

  // Reads the entry to its end; why it could not be read, if it could not.
  std::optional<std::string> read(Archive& archive) {
    constexpr int kPiece = 64 * 1024;
    for (;;) {
      act_on_stop_signals();
      // Inflated straight into the parser's own buffer.
      void* buffer = XML_GetBuffer(parser_.get(), kPiece);
      if (buffer == nullptr) throw std::bad_alloc();
      const int got = archive.read(static_cast<char*>(buffer), kPiece);
      if (got < 0) return name_ + " in the archive is damaged";
      const bool last = got == 0;
      const XML_Status status = XML_ParseBuffer(parser_.get(), got, last ? XML_TRUE : XML_FALSE);
      if (const auto why = judged(status, static_cast<std::uint64_t>(got))) return why;
      if (last) return std::nullopt;
    }
  }

  // Parses the part's next `bytes` (`last` when they are its end); why not,
  // if not. Stops, with nothing to tell, once rows_begin() has been met.
  std::optional<std::string> feed(std::string_view bytes, bool last) {
    if (fed_ == 0 && !begins_as_utf8(bytes)) not_utf8_ = true;
    const XML_Status status =
        XML_Parse(parser_.get(), bytes.data(), static_cast<int>(bytes.size()), last ? XML_TRUE : XML_FALSE);
    if (rows_begin_) return std::nullopt;
    return judged(status, bytes.size());
  }

  // Makes the reading stop at the start of the sheet's table of rows.
  void stop_at_rows() { stop_at_rows_ = true; }
  // Where the sheet's rows begin, once the reading has stopped there.
  const std::optional<RowsBegin>& rows_begin() const { return rows_begin_; }

 private:
  std::optional<std::string> judged(XML_Status status, std::uint64_t got) {
    if (error_) std::rethrow_exception(error_);
    if (!part_.stop.empty()) return part_.stop;
    fed_ += got;
    // Expat keeps a tag until its end has come: one tag that never ends
    // (a few hundred kilobytes deflate to a gigabyte of attribute) would
    // hold all of it. Nothing in a workbook comes near a megabyte.
    if (status == XML_STATUS_OK && fed_ - last_event_ > kLongestPiece)
      return name_ + " holds a tag or a comment longer than any a workbook has (" +
             std::to_string(kLongestPiece >> 20) + " MiB)";
    if (status != XML_STATUS_OK) {
      return name_ + " is not XML: " + XML_ErrorString(XML_GetErrorCode(parser_.get())) + " at its line " +
             std::to_string(lines_before_ + XML_GetCurrentLineNumber(parser_.get()));
    }
    return std::nullopt;
  }
  template <typename Act>
  void guarded(Act act) {
    if (error_ || !part_.stop.empty()) return;
    try {
      act();
    } catch (...) {
      error_ = std::current_exception();
    }
    if (error_ || !part_.stop.empty()) XML_StopParser(parser_.get(), XML_FALSE);
  }
  void refuse(std::string why) {
    guarded([&] { part_.stop = name_ + ": " + why; });
  }
  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& reading = *static_cast<PartReading*>(self);
    reading.mark_event();
    reading.guarded([&] {
      const std::string_view local = local_name(name);
      if (reading.depth_++ == 0) {
        if (local != reading.part_.root()) {
          reading.part_.stop = reading.name_ + " is not what a workbook holds there: its XML is <" +
                               visible(local.substr(0, 40)) + ">, not <" + std::string(reading.part_.root()) + ">";
          return;
        }
        reading.root_ = name;
      }
      reading.part_.start(local, attributes);
      if (reading.depth_ == 2 && local == "sheetData" && reading.stop_at_rows_) reading.stop_at(name);
    });
  }
  static void on_end(void* self, const XML_Char* name) {
    auto& reading = *static_cast<PartReading*>(self);
    reading.mark_event();
    --reading.depth_;
    reading.guarded([&] { reading.part_.end(local_name(name)); });
  }
  static void on_text(void* self, const XML_Char* text, int length) {
    auto& reading = *static_cast<PartReading*>(self);
    reading.mark_event();
    reading.guarded([&] { reading.part_.text({text, static_cast<std::size_t>(length)}); });
  }

  // At the start tag of the table of rows, in a part in UTF-8: the rows
  // are left to another parser, from just past the tag. A tag that closes
  // itself (a sheet of no rows) is read on here.
  void stop_at(const XML_Char* table) {
    if (not_utf8_) return;
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(parser_.get(), &offset, &size);
    const int count = XML_GetCurrentByteCount(parser_.get());
    if (context == nullptr || count < 2 || offset + count > size) return;
    if (context[offset + count - 2] == '/') return;
    const auto at = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_.get()));
    rows_begin_ = RowsBegin{at + static_cast<std::uint64_t>(count), root_, table};
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // Where the last element or piece of text the parser handed over began.
  void mark_event() {
    const XML_Index at = XML_GetCurrentByteIndex(parser_.get());
    if (at > 0) last_event_ = static_cast<std::uint64_t>(at);
  }

  XmlPart& part_;
  std::string name_;
  std::uint64_t lines_before_;
  std::uint64_t fed_ = 0;
  std::uint64_t last_event_ = 0;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  std::exception_ptr error_;
  std::size_t depth_ = 0;
  std::string root_;
  bool not_utf8_ = false;
  bool stop_at_rows_ = false;
  std::optional<RowsBegin> rows_begin_;
};

// ---- The parts that lead to the first sheet ----

// A package's relationships: which part the package or a part points to.
class Relationships : public XmlPart {
 public:
  Relationships() : XmlPart("Relationships") {}
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name != "Relationship") return;
    const std::string_view type = attribute(attributes, "Type");
    const std::string target(attribute(attributes, "Target"));
    by_id[std::string(attribute(attributes, "Id"))] = target;
    if (type.ends_with("/officeDocument") && document.empty()) document = target;
    if (type.ends_with("/sharedStrings") && shared_texts.empty()) shared_texts = target;
    if (type.ends_with("/styles") && styles.empty()) styles = target;
  }
  void end(std::string_view) override {}

  std::unordered_map<std::string, std::string> by_id;
  std::string document;
  std::string shared_texts;
  std::string styles;
};

// The workbook itself: its first sheet, as the spreadsheet shows it first.
class WorkbookPart : public XmlPart {
 public:
  WorkbookPart() : XmlPart("workbook") {}
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "sheet" && !found) {
      found = true;
      first_sheet = attribute(attributes, "id");
    }
  }
  void end(std::string_view) override {}

  bool found = false;
  std::string first_sheet;  // its relationship's id
};

// A rich text's runs are its text; a phonetic guide above it is not.
class TextOfItem {
 public:
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_;
    if (name == "t" && phonetic_ == 0) in_text_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh") --phonetic_;
    if (name == "t") in_text_ = false;
  }
  bool in_text() const { return in_text_; }

 private:
  int phonetic_ = 0;
  bool in_text_ = false;
};

// The table of shared texts that the sheet's cells refer to by number: one
// block of bytes and where each text ends, bounded.
class SharedTexts : public XmlPart {
 public:
  SharedTexts() : XmlPart("sst") {}
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "sst") {
      std::uint64_t count = 0;
      const std::string_view unique = attribute(attributes, "uniqueCount");
      std::from_chars(unique.data(), unique.data() + unique.size(), count);
      if (count > kMostSharedTexts) too_many();
    } else if (name == "si") {
      item_ = bytes_.size();
    }
    text_.start(name);
  }
  void end(std::string_view name) override {
    text_.end(name);
    if (name != "si") return;
    if (ends_.size() >= kMostSharedTexts) return too_many();
    ends_.push_back(bytes_.size());
  }
  void text(std::string_view text) override {
    if (!text_.in_text()) return;
    if (bytes_.size() - item_ + text.size() > kLongestCell) {
      stop = "a shared text of the workbook is longer than any cell of a list (" + std::to_string(kLongestCell) +
             " bytes)";
      return;
    }
    if (bytes_.size() + text.size() > kMostSharedTextBytes) return too_many();
    bytes_.append(text);
  }

  // Text number `n`; nothing when the table has no such text.
  std::optional<std::string_view> at(std::string_view n) const {
    std::size_t i = 0;
    const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), i);
    if (error != std::errc() || end != n.data() + n.size() || i >= ends_.size()) return std::nullopt;
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(from, ends_[i] - from);
  }

 private:
  void too_many() {
    stop = "the workbook's table of shared texts is larger than a list of " + std::to_string(kMostSharedTexts) +
           " texts or " + std::to_string(kMostSharedTextBytes >> 20) + " MiB could need";
  }
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::size_t item_ = 0;
  TextOfItem text_;
};

// A number format shows a date or a time when it holds a day, month, year,
// hour or second code outside its quoted texts, its escaped and padding
// characters and its [colour] and [$currency] brackets ([h], [mm] and [ss],
// elapsed time, are times).
bool is_date_format(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      i = code.find('"', i + 1);
      if (i == std::string_view::npos) return false;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const std::size_t end = code.find(']', i);
      if (end == std::string_view::npos) return false;
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = end;
    } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The built-in number formats that show dates and times: the ones every
// spreadsheet knows (14 to 22, 45 to 47) and those of East Asian locales.
bool is_date_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Which cell styles show a number as a date or a time: a spreadsheet stores
// "1/2" typed into a cell as the number of the day, and only the style
// says so. A date is no holding of the game's, so it is refused.
class CellStyles : public XmlPart {
 public:
  CellStyles() : XmlPart("styleSheet") {}
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "numFmt") {
      if (is_date_format(attribute(attributes, "formatCode")))
        date_formats_.push_back(number(attribute(attributes, "numFmtId")));
    } else if (name == "cellXfs") {
      in_cell_styles_ = true;
    } else if (name == "xf" && in_cell_styles_) {
      if (dates_.size() >= kMostStyles) {
        stop = "the workbook has more cell styles than any spreadsheet keeps (" + std::to_string(kMostStyles) + ")";
        return;
      }
      const std::uint32_t format = number(attribute(attributes, "numFmtId"));
      dates_.push_back(is_date_format(format) ||
                       std::find(date_formats_.begin(), date_formats_.end(), format) != date_formats_.end());
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_styles_ = false;
  }

  // Cell style `s` (a cell's "s" attribute) shows a date or a time.
  bool is_date(std::string_view s) const {
    const std::uint32_t style = number(s);
    return style < dates_.size() && dates_[style];
  }

 private:
  static constexpr std::size_t kMostStyles = 65536;
  static std::uint32_t number(std::string_view text) {
    std::uint32_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
  }
  std::vector<std::uint32_t> date_formats_;
  std::vector<bool> dates_;
  bool in_cell_styles_ = false;
};

// ---- The sheet ----

// "A1" style references: the column's letters, A = 0; nothing for anything
// else or a column past the last a sheet has (XFD).
std::optional<std::size_t> column_of(std::string_view reference) {
  constexpr std::size_t kSheetColumns = 16384;
  std::size_t column = 0;
  std::size_t letters = 0;
  for (const char c : reference) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
    if (++letters > 3) return std::nullopt;
  }
  if (letters == 0 || column > kSheetColumns) return std::nullopt;
  return column - 1;
}

std::string column_letters(std::size_t column) {
  std::string letters;
  for (++column; column > 0; column = (column - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  return letters;
}

// A cell's number as the list writes numbers: a whole number as its digits;
// any other as the sheet holds it, for the field's reader to refuse. False
// when it is no number. Up to 15 digits are a whole number exactly as a
// double holds them, and every number of the list has fewer: those are
// taken as they stand, less their leading zeros (and the sign of a zero),
// not read through a double.
bool number_text(std::string_view value, std::string& text) {
  const bool negative = value.starts_with('-');
  const std::string_view digits = value.substr(negative ? 1 : 0);
  constexpr std::size_t kExactDigits = 15;
  if (!digits.empty() && digits.size() <= kExactDigits &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
      text.assign("0");
    } else {
      text.assign(negative ? "-" : "");
      text.append(digits.substr(first));
    }
    return true;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return false;
  constexpr double kWholeRange = 9.0e18;  // within a 64-bit integer
  if (number == std::trunc(number) && std::fabs(number) < kWholeRange) {
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number)).ptr;
    text.assign(buffer, written);
  } else {
    text.assign(value);
  }
  return true;
}

// A cell's type, its "t" attribute: a number when it has none.
enum class CellType { Number, Shared, Inline, Formula, Boolean, Error, Other };

CellType cell_type(std::string_view t) {
  if (t.empty() || t == "n") return CellType::Number;
  if (t == "s") return CellType::Shared;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "str") return CellType::Formula;
  if (t == "b") return CellType::Boolean;
  if (t == "e") return CellType::Error;
  return CellType::Other;
}

// A cell's place, type and style, the first of each name, in one pass over
// its attributes: a sheet has millions of cells.
struct CellAttributes {
  std::string_view r;
  std::string_view t;
  std::string_view s;
};

CellAttributes cell_attributes(const XML_Char** attributes) {
  CellAttributes cell;
  for (; *attributes != nullptr; attributes += 2) {
    const std::string_view name = local_name(attributes[0]);
    std::string_view* slot = name == "r" ? &cell.r : name == "t" ? &cell.t : name == "s" ? &cell.s : nullptr;
    if (slot != nullptr && slot->data() == nullptr) *slot = attributes[1];
  }
  return cell;
}

class SheetRows : public XmlPart {
 public:
  SheetRows(const SharedTexts& shared, const CellStyles& styles, const RowSink& sink)
      : XmlPart("worksheet"), shared_(shared), styles_(styles), sink_(sink) {}

  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "row") {
      start_row(attribute(attributes, "r"));
    } else if (name == "c") {
      const CellAttributes cell = cell_attributes(attributes);
      start_cell(cell.r, cell.t);
      date_ = styles_.is_date(cell.s);
    } else if (in_cell_) {
      if (name == "v") in_value_ = true;
      if (name == "f") formula_ = true;
      if (name == "is") in_inline_ = true;
      if (in_inline_) inline_text_.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name == "row") {
      end_row();
    } else if (name == "c") {
      end_cell();
    } else if (in_cell_) {
      if (name == "v") in_value_ = false;
      if (name == "is") in_inline_ = false;
      if (in_inline_) inline_text_.end(name);
    }
  }
  void text(std::string_view text) override {
    if (!in_value_ && !(in_inline_ && inline_text_.in_text())) return;
    if (value_.size() + text.size() > kLongestCell) {
      stop_row = row_.line;
      stop = "cell " + column_letters(column_) + " is longer than any cell of a list (" + std::to_string(kLongestCell) +
             " bytes)";
      return;
    }
    value_.append(text);
  }

  // The row where reading stopped, when it stopped in one, and the status
  // that calls for.
  std::uint64_t stop_row = 0;
  int stop_status = kUsageStatus;

 private:
  void start_row(std::string_view number) {
    std::uint64_t n = row_.line + 1;
    if (!number.empty()) std::from_chars(number.data(), number.data() + number.size(), n);
    // Spreadsheets write a sheet's rows in order, each once: a row number
    // that goes back would make the reports' numbers lie.
    if (n <= row_.line) {
      stop_row = row_.line;
      stop = "the next row is numbered " + visible(number.substr(0, 20)) + ", out of order";
      return;
    }
    row_.line = n;
    cells_ = 0;
    row_.fault.clear();
    next_column_ = 0;
  }
  void start_cell(std::string_view reference, std::string_view type) {
    in_cell_ = true;
    column_ = next_column_;
    if (!reference.empty()) {
      const auto column = column_of(reference);
      if (!column) return fault("a cell's place '" + visible(reference.substr(0, 16)) + "' is not a column and row");
      column_ = *column;
    }
    type_ = cell_type(type);
    if (type_ == CellType::Other) other_type_ = type;
    value_.clear();
    formula_ = false;
    in_value_ = in_inline_ = false;
  }
  void end_cell() {
    in_cell_ = false;
    next_column_ = column_ + 1;
    std::string_view text;
    switch (type_) {
      case CellType::Shared: {
        const auto shared = shared_.at(value_);
        if (!shared)
          return fault("cell " + column_letters(column_) + " refers to a shared text the workbook does not have");
        text = *shared;
        break;
      }
      case CellType::Inline:
      case CellType::Formula: text = value_; break;
      case CellType::Boolean:
        return fault("the value of " + heading_of(column_) + " is true or false, not a number or text");
      case CellType::Error:
        return fault("the value of " + heading_of(column_) + " is the error " + visible(value_.substr(0, 16)) +
                     ", not a number or text");
      case CellType::Number:
        if (value_.empty()) {
          if (formula_)
            fault("the formula in " + heading_of(column_) +
                  " was saved without its value: save the workbook in a spreadsheet");
          return;
        }
        if (date_) {
          return fault("the value of " + heading_of(column_) +
                       " is a date or a time, not a number: type the number into a cell formatted as a number");
        }
        if (!number_text(value_, number_))
          return fault("the value of " + heading_of(column_) + " is '" + visible(value_.substr(0, 32)) +
                       "', not a number");
        text = number_;
        break;
      case CellType::Other:
        return fault("the value of " + heading_of(column_) + " is of the type '" +
                     visible(other_type_.substr(0, 16)) + "', not a number or text");
    }
    if (text.empty()) return;  // no change, as an empty CSV cell
    if (!header_done_) {
      if (header_.size() <= column_) header_.resize(column_ + 1);
      header_[column_] = text;
      return;
    }
    if (column_ >= header_.size() || header_[column_].empty())
      return fault("cell " + column_letters(column_) + " has no heading in the first row");
    add_cell(header_[column_], text);
  }
  // The row's next cell, in the room an earlier row's cell left: its
  // strings keep their memory from row to row unless the sink took them
  // (the original list keeps its rows). A new cell's strings are made to
  // their size, as a kept row's should be.
  void add_cell(std::string_view column, std::string_view text) {
    if (cells_ == row_.cells.size()) {
      row_.cells.push_back({std::string(column), std::string(text)});
    } else {
      row_.cells[cells_].column.assign(column);
      row_.cells[cells_].text.assign(text);
    }
    ++cells_;
  }
  void end_row() {
    row_.cells.resize(cells_);
    if (!header_done_) {
      if (!row_.fault.empty()) {
        stop_row = row_.line;
        stop = "the row of headings: " + row_.fault;
        return;
      }
      header_done_ = !header_.empty();
      if (header_done_ && sink_.columns) {
        if (const auto why = sink_.columns(header_)) {
          stop_row = row_.line;
          stop_status = kDataErrorStatus;
          stop = *why;
        }
      }
      return;
    }
    // A row with nothing in it is no row: spreadsheets keep empty rows that
    // once held something, or a format.
    if (row_.cells.empty() && row_.fault.empty()) return;
    sink_.row(row_);
  }
  std::string heading_of(std::size_t column) const {
    if (header_done_ && column < header_.size() && !header_[column].empty()) return visible(header_[column]);
    return "cell " + column_letters(column);
  }
  void fault(std::string why) {
    if (row_.fault.empty()) row_.fault = std::move(why);
  }

  const SharedTexts& shared_;
  const CellStyles& styles_;
  const RowSink& sink_;
  std::vector<std::string> header_;
  bool header_done_ = false;
  InputRow row_;
  std::size_t cells_ = 0;  // of row_.cells, those of the row being read
  std::size_t next_column_ = 0;
  std::size_t column_ = 0;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  bool formula_ = false;
  bool date_ = false;
  CellType type_ = CellType::Number;
  std::string other_type_;
  std::string value_;
  std::string number_;
  TextOfItem inline_text_;
};

// ---- pugixml's memory ----

// pugixml takes its memory for a run's nodes in pages and gives them all
// back when the next run is read; at the top of the heap, glibc would hand
// them back to the system each time and have them faulted in afresh, a
// fifth of the time of reading a million rows. The pages of the last runs
// are kept here instead, for the next. Each block begins with its size.
class PageShelf {
 public:
  static void* take(std::size_t size) {
    std::vector<void*>& kept = shelf();
    const std::size_t whole = size + kHeader;
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (size_of(kept[i]) == whole) {
        void* block = kept[i];
        kept[i] = kept.back();
        kept.pop_back();
        return static_cast<char*>(block) + kHeader;
      }
    }
    void* block = std::malloc(whole);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &whole, sizeof whole);
    return static_cast<char*>(block) + kHeader;
  }
  static void give_back(void* memory) {
    if (memory == nullptr) return;
    void* block = static_cast<char*>(memory) - kHeader;
    std::vector<void*>& kept = shelf();
    if (kept.size() < kMostKept) {
      kept.push_back(block);  // room reserved: never throws
    } else {
      std::free(block);
    }
  }
  // Before pugixml takes any memory: every block it gives back is one of ours.
  static void serve_pugixml() {
    static const bool served = [] {
      shelf();
      pugi::set_memory_management_functions(take, give_back);
      return true;
    }();
    (void)served;
  }

 private:
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  static constexpr std::size_t kMostKept = 256;  // some 8 MB of pages
  static std::size_t size_of(const void* block) {
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return size;
  }
  // Never destroyed: pugixml may give a page back after the program's
  // statics are gone, and what is kept stays reachable to the end.
  static std::vector<void*>& shelf() {
    static std::vector<void*>* const kept = [] {
      auto* v = new std::vector<void*>;
      v->reserve(kMostKept);
      return v;
    }();
    return *kept;
  }
};

// ---- Reading the sheet: its rows a run at a time ----

// A sheet of a million players is some 760 MB of XML, nearly all of it
// rows: expat reads what comes before the rows and after them, pugixml
// (several times faster, but a parser of whole documents) the rows
// themselves, a run of whole rows at a time. A run ends just past an end tag
// of a row; pugixml reads it as a fragment, every node of it whole, and
// only then are its elements handed to the part, in the order expat would
// hand them over. Where the tag that ended a run was not a row's end (the
// text of a comment, a CDATA section or an instruction, or an element of
// that name inside a row), the run does not end where its nodes do and
// pugixml refuses it; so it does one that holds a document type or an XML
// declaration, or a NUL byte, which expat refuses. Either way expat then
// reads the sheet on from that run's start, as though it had read all of
// it, and is the judge of what is XML: a run pugixml misread never reaches
// the part.
class SheetReading {
 public:
  SheetReading(Archive& archive, XmlPart& part, std::string name)
      : archive_(archive), part_(part), name_(std::move(name)) {}

  std::optional<std::string> read() {
    PartReading head(part_, name_);
    head.stop_at_rows();
    std::uint64_t fed = 0;
    for (;;) {
      const auto got = inflate(piece_);
      if (!got) return name_ + " in the archive is damaged";
      const std::string_view bytes(piece_.data(), *got);
      if (const auto why = head.feed(bytes, bytes.empty())) return why;
      if (const auto& begin = head.rows_begin()) {
        const std::size_t rows_at = static_cast<std::size_t>(begin->at - fed);
        lines_ += lines_in(bytes.substr(0, rows_at));
        pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(rows_at), bytes.end());
        return read_rows(*begin);
      }
      if (bytes.empty()) return std::nullopt;
      fed += bytes.size();
      lines_ += lines_in(bytes);
    }
  }

 private:
  static constexpr std::size_t kPiece = 128 * 1024;
  // A run longer than this is left to expat, which holds no tag longer than
  // a megabyte: no tag pugixml reads is longer than a tag expat refuses.
  static constexpr std::size_t kLongestRun = PartReading::kLongestPiece;

  // A sheet's XML is mostly one line: memchr passes over it the fastest.
  static std::uint64_t lines_in(std::string_view bytes) {
    if (bytes.empty()) return 0;
    std::uint64_t lines = 0;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
      ++lines;
      if (++at == end) break;
    }
    return lines;
  }

  // The next piece of the sheet, inflated into `into`; nothing when the
  // entry is damaged.
  std::optional<std::size_t> inflate(std::vector<char>& into, std::size_t from = 0) {
    act_on_stop_signals();
    into.resize(from + kPiece);
    const int got = archive_.read(into.data() + from, kPiece);
    if (got < 0) return std::nullopt;
    into.resize(from + static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
  }

  std::optional<std::string> read_rows(const RowsBegin& begin) {
    // The row's end as the sheet writes it, with the prefix of its table.
    const std::string_view table = begin.table;
    const std::string_view prefix = table.substr(0, table.size() - local_name(table.data()).size());
    const std::string row_end = "</" + std::string(prefix) + "row>";
    bool last = false;
    while (!last) {
      const auto got = inflate(pending_, pending_.size());
      if (!got) return name_ + " in the archive is damaged";
      last = *got == 0;
      const std::string_view bytes(pending_.data(), pending_.size());
      const std::size_t end = bytes.rfind(row_end);
      if (end == std::string_view::npos) {
        if (bytes.size() > kLongestRun) break;
        continue;
      }
      const std::size_t run = end + row_end.size();
      if (run > kLongestRun || !read_run(bytes.substr(0, run))) {
        if (!part_.stop.empty()) return part_.stop;
        break;
      }
      lines_ += lines_in(bytes.substr(0, run));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(run));
    }
    return read_on(begin, last);
  }

  // Expat from the start of what is pending to the sheet's end, as inside
  // the tags that enclose the rows.
  std::optional<std::string> read_on(const RowsBegin& begin, bool at_end) {
    PartReading tail(part_, name_, lines_);
    const std::string enclosing = "<" + begin.root + "><" + begin.table + ">";
    if (const auto why = tail.feed(enclosing, false)) return why;
    if (const auto why = tail.feed({pending_.data(), pending_.size()}, at_end)) return why;
    while (!at_end) {
      const auto got = inflate(piece_);
      if (!got) return name_ + " in the archive is damaged";
      at_end = *got == 0;
      if (const auto why = tail.feed({piece_.data(), *got}, at_end)) return why;
    }
    return std::nullopt;
  }

  // The run read by pugixml and handed to the part: false when pugixml
  // would not read it as expat does, or the part stopped.
  bool read_run(std::string_view run) {
    if (run.find('\0') != std::string_view::npos) return false;
    copy_.assign(run.begin(), run.end());
    constexpr unsigned kAsExpatReads = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_escapes |
                                       pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata |
                                       pugi::parse_doctype | pugi::parse_declaration;
    const pugi::xml_parse_result result =
        run_.load_buffer_inplace(copy_.data(), copy_.size(), kAsExpatReads, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    if (!result) return false;
    for (pugi::xml_node node = run_.first_child(); node; node = node.next_sibling()) {
      const pugi::xml_node_type type = node.type();
      if (type != pugi::node_element && type != pugi::node_pcdata && type != pugi::node_cdata) return false;
    }
    return hand_over();
  }

  // Every node of the run to the part, depth first, as expat's events.
  // Each look at a node is a call into pugixml: each is made once, and an
  // element's name is kept from its start for its end.
  bool hand_over() {
    open_.clear();
    pugi::xml_node node = run_.first_child();
    while (!node.empty()) {
      if (node.type() != pugi::node_element) {
        part_.text(node.value());
        if (!part_.stop.empty()) return false;
      } else {
        const std::string_view name = local_name(node.name());
        part_.start(name, attributes_of(node));
        if (!part_.stop.empty()) return false;
        const pugi::xml_node child = node.first_child();
        if (!child.empty()) {
          open_.push_back(name);
          node = child;
          continue;
        }
        part_.end(name);
        if (!part_.stop.empty()) return false;
      }
      for (;;) {
        const pugi::xml_node next = node.next_sibling();
        if (!next.empty()) {
          node = next;
          break;
        }
        node = node.parent();
        if (open_.empty()) return true;
        part_.end(open_.back());
        open_.pop_back();
        if (!part_.stop.empty()) return false;
      }
    }
    return true;
  }
  // An element's attributes as expat hands them over: name, value, ...,
  // and a null pointer.
  const XML_Char** attributes_of(pugi::xml_node element) {
    attributes_.clear();
    for (pugi::xml_attribute a = element.first_attribute(); !a.empty(); a = a.next_attribute()) {
      attributes_.push_back(a.name());
      attributes_.push_back(a.value());
    }
    attributes_.push_back(nullptr);
    return attributes_.data();
  }

  Archive& archive_;
  XmlPart& part_;
  std::string name_;
  std::vector<char> piece_;
  std::vector<char> pending_;  // inflated, not yet read
  std::uint64_t lines_ = 0;    // of the sheet before pending_
  std::vector<char> copy_;     // the run, for pugixml to read in place
  pugi::xml_document run_;
  std::vector<const char*> attributes_;
  std::vector<std::string_view> open_;  // the local names of the elements the walk is inside
};

// ---- Finding the parts ----

// A relationship's target made a name in the archive: from the root when it
// begins with "/", else beside `from` (a part's name).
std::string part_name(std::string_view from, std::string_view target) {
  std::string whole;
  if (target.starts_with('/')) {
    whole = target.substr(1);
  } else {
    const std::size_t slash = from.rfind('/');
    whole = std::string(slash == std::string_view::npos ? "" : from.substr(0, slash + 1)) + std::string(target);
  }
  std::vector<std::string_view> steps;
  for (std::size_t at = 0; at <= whole.size();) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string_view step = std::string_view(whole).substr(at, slash - at);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = slash + 1;
  }
  std::string name;
  for (const std::string_view step : steps) name.append(name.empty() ? "" : "/").append(step);
  return name;
}

// The relationships of part `name`: "xl/workbook.xml" has its own in
// "xl/_rels/workbook.xml.rels".
std::string relationships_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? "" : name.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

InputFault refusal(std::string why) { return InputFault{0, "not a workbook that --apply reads: " + std::move(why)}; }

// Reads part `name` into `part`; why not, if not. An absent part is told
// only when it must be there.
std::optional<std::string> read_part(Archive& archive, const std::string& name, XmlPart& part) {
  if (!archive.open_entry(name)) return "it has no " + visible(name);
  PartReading reading(part, visible(name));
  return reading.read(archive);
}

std::optional<std::string> read_sheet(Archive& archive, const std::string& name, XmlPart& rows) {
  if (!archive.open_entry(name)) return "it has no " + visible(name);
  PageShelf::serve_pugixml();
  SheetReading reading(archive, rows, visible(name));
  return reading.read();
}

struct SheetParts {
  std::string sheet;
  std::string shared_texts;  // empty when the workbook has none
  std::string styles;        // empty when the workbook has none
};

std::variant<SheetParts, InputFault> find_first_sheet(Archive& archive) {
  Relationships package;
  std::string workbook = "xl/workbook.xml";
  if (!read_part(archive, "_rels/.rels", package) && !package.document.empty())
    workbook = part_name("", package.document);
  WorkbookPart book;
  if (const auto why = read_part(archive, workbook, book)) return refusal(*why);
  if (!book.found) return refusal(visible(workbook) + " names no sheet");
  Relationships links;
  const std::string links_name = relationships_of(workbook);
  if (const auto why = read_part(archive, links_name, links)) return refusal(*why);
  const auto sheet = links.by_id.find(book.first_sheet);
  if (sheet == links.by_id.end()) return refusal("its first sheet is not among " + visible(links_name));
  SheetParts parts{part_name(workbook, sheet->second), {}, {}};
  if (!links.shared_texts.empty()) parts.shared_texts = part_name(workbook, links.shared_texts);
  if (!links.styles.empty()) parts.styles = part_name(workbook, links.styles);
  return parts;
}

}  // namespace

std::optional<InputFault> read_workbook_rows(int fd, const RowSink& sink) {
  // The archive's directory is at its end: a pipe cannot be read so.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return refusal("it does not come from a file, and a workbook is read from one: give the file's name");
  Archive archive(fd);
  if (!archive.is_open()) return refusal("it is not a ZIP archive (a workbook saved as .xlsx is one)");
  const auto found = find_first_sheet(archive);
  if (const auto* fault = std::get_if<InputFault>(&found)) return *fault;
  const SheetParts& parts = std::get<SheetParts>(found);
  SharedTexts shared;
  if (!parts.shared_texts.empty()) {
    if (const auto why = read_part(archive, parts.shared_texts, shared)) return refusal(*why);
  }
  CellStyles styles;
  if (!parts.styles.empty()) {
    if (const auto why = read_part(archive, parts.styles, styles)) return refusal(*why);
  }
  SheetRows rows(shared, styles, sink);
  if (const auto why = read_sheet(archive, parts.sheet, rows)) {
    if (rows.stop_row != 0) return InputFault{rows.stop_row, *why, rows.stop_status};
    return refusal(*why);
  }
  return std::nullopt;
}

}  // namespace varnholt
