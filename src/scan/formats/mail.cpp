#include "scan/formats/mail.h"

#include <gmime/gmime.h>

#include <array>
#include <memory>
#include <string>

#include "scan/formats/member.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

struct unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using ref = std::unique_ptr<T, unref>;

struct options_free {
  void operator()(GMimeParserOptions* o) const { g_mime_parser_options_free(o); }
};

// GMime reports some damage through GLib's log as well as through its
// parser's warnings; the scan's output is its own, so GLib's log is
// silenced when GMime is readied.
void init_gmime() {
  static const bool done = [] {
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    g_mime_init();
    return true;
  }();
  (void)done;
}

bool header_name_char(char c) {
  return c > ' ' && c < 127 && c != ':';
}

// The fields whose presence makes a header block a message's.
bool known_field(std::string_view name) {
  static constexpr std::array<std::string_view, 9> fields = {
      "from",         "to",       "subject",     "date",        "message-id",
      "mime-version", "received", "return-path", "content-type"};
  std::string lower;
  for (char c : name)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (std::string_view f : fields) {
    if (lower == f)
      return true;
  }
  return false;
}

// Hands on what the parser says is wrong with a message: truncation and
// damage that loses content, once each per message.
struct parse_watch {
  bool truncated = false;
  bool malformed = false;
  static void on_warning(gint64, GMimeParserWarning code, const gchar*, gpointer self) {
    auto* watch = static_cast<parse_watch*>(self);
    if (code == GMIME_WARN_TRUNCATED_MESSAGE)
      watch->truncated = true;
    else if (code == GMIME_CRIT_NESTING_OVERFLOW || code == GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY ||
             code == GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT ||
             code == GMIME_WARN_MALFORMED_MESSAGE)
      watch->malformed = true;
  }
};

// A part's content decoded from its transfer encoding (and, for text, its
// charset into UTF-8) a block at a time.
class decoded_blocks : public block_source {
 public:
  decoded_blocks(GMimeDataWrapper* content, const char* charset) {
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    g_mime_stream_reset(raw);
    stream_.reset(g_mime_stream_filter_new(raw));
    auto* filter = GMIME_STREAM_FILTER(stream_.get());
    ref<GMimeFilter> basic(
        g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE));
    if (basic)
      g_mime_stream_filter_add(filter, basic.get());
    if (charset != nullptr && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
        g_ascii_strcasecmp(charset, "us-ascii") != 0) {
      ref<GMimeFilter> convert(g_mime_filter_charset_new(charset, "UTF-8"));
      if (convert)
        g_mime_stream_filter_add(filter, convert.get());
    }
  }
  bool next(std::string_view& block, std::string& why) override {
    gssize got = g_mime_stream_read(stream_.get(), buffer_.data(), buffer_.size());
    if (got < 0)
      why = "damaged: its content cannot be decoded";
    if (got <= 0)
      return false;
    block = std::string_view(buffer_.data(), static_cast<std::size_t>(got));
    return true;
  }

 private:
  ref<GMimeStream> stream_;
  std::array<char, 64 * 1024> buffer_{};
};

void read_object(nest& n, GMimeObject* object, const std::string& name, int level, int& index);

// A message's header values, decoded, one a line, then its body's parts.
void read_message(nest& n, GMimeMessage* message, const std::string& name, int level) {
  text_out::gather(n, inner_name(name, "headers"), [&](text_out& out) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
      const char* field = g_mime_header_get_name(header);
      const char* value = g_mime_header_get_value(header);
      if (field == nullptr || value == nullptr)
        continue;
      out.add(field);
      out.add(": ");
      out.add(value);
      out.line();
    }
  });
  GMimeObject* body = g_mime_message_get_mime_part(message);
  int index = 0;
  if (body != nullptr)
    read_object(n, body, name, level, index);
}

bool encrypted(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr)
    return false;
  if (g_mime_content_type_is_type(type, "multipart", "encrypted"))
    return true;
  if (g_mime_content_type_is_type(type, "application", "pkcs7-mime") ||
      g_mime_content_type_is_type(type, "application", "x-pkcs7-mime")) {
    const char* kind = g_mime_content_type_get_parameter(type, "smime-type");
    return kind == nullptr || g_ascii_strcasecmp(kind, "signed-data") != 0;
  }
  return false;
}

// One MIME object of a message at `level` (its parts' level): a
// multipart's children in turn, an attached message one level deeper, a
// leaf part as text or a member.
void read_object(nest& n, GMimeObject* object, const std::string& name, int level, int& index) {
  if (encrypted(object)) {
    n.out->problem(inner_name(name, "part " + std::to_string(++index)), "encrypted: not read");
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i)
      read_object(n, g_mime_multipart_get_part(multipart, i), name, level, index);
    return;
  }
  std::string part_name;
  if (GMIME_IS_PART(object)) {
    const char* file = g_mime_part_get_filename(GMIME_PART(object));
    part_name = file != nullptr && *file != '\0' ? file : "part " + std::to_string(index + 1);
  } else {
    part_name = "part " + std::to_string(index + 1);
  }
  ++index;
  std::string full = inner_name(name, part_name);
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner == nullptr)
      return;
    if (level > deepest_container) {
      n.out->problem(full, "not opened: a container at level " + std::to_string(level) +
                               ", deeper than " + std::to_string(deepest_container));
      return;
    }
    read_message(n, inner, full, level + 1);
    return;
  }
  if (!GMIME_IS_PART(object))
    return;
  GMimePart* leaf = GMIME_PART(object);
  GMimeDataWrapper* content = g_mime_part_get_content(leaf);
  if (content == nullptr)
    return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  bool text = type != nullptr && g_mime_content_type_is_type(type, "text", "*") &&
              g_mime_part_get_filename(leaf) == nullptr;
  const char* charset = text ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
  decoded_blocks blocks(content, charset);
  if (text) {
    text_out::gather(n, full, [&](text_out& out) {
      std::string_view block;
      std::string why;
      while (blocks.next(block, why))
        out.add(block);
      if (!why.empty())
        n.out->problem(full, why);
    });
    return;
  }
  read_member(n, full, level, blocks);
}

}  // namespace

bool mail_content(std::string_view head) {
  if (head.starts_with("From "))
    return head.find('\n') != std::string_view::npos;
  bool known = false;
  int fields = 0;
  while (true) {
    std::size_t end = head.find('\n');
    if (end == std::string_view::npos)
      return known && fields >= 2;
    std::string_view line = head.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    head.remove_prefix(end + 1);
    if (line.empty())
      return known && fields >= 2;
    if (line[0] == ' ' || line[0] == '\t') {
      if (fields == 0)
        return false;
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
      return false;
    std::string_view field = line.substr(0, colon);
    for (char c : field) {
      if (!header_name_char(c))
        return false;
    }
    ++fields;
    known = known || known_field(field);
  }
}

void read_mail(nest& n, const part& p) {
  init_gmime();
  if (p.bytes.size() > G_MAXUINT) {
    n.out->problem(p.name, "not read: too large for the mail parser");
    return;
  }
  // The parser reads the part's own bytes through a memory stream that
  // does not own them (GMime reads only .data and .len of the array), so
  // the content is not copied; its parts are substreams of it.
  GByteArray bytes{reinterpret_cast<guint8*>(const_cast<char*>(p.bytes.data())),
                   static_cast<guint>(p.bytes.size())};
  ref<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(&bytes));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
  ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  bool mbox = p.bytes.starts_with("From ");
  g_mime_parser_set_format(parser.get(), mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  std::unique_ptr<GMimeParserOptions, options_free> options(g_mime_parser_options_new());
  parse_watch watch;
  g_mime_parser_options_set_warning_callback(options.get(), parse_watch::on_warning, &watch);
  int count = 0;
  do {
    watch = parse_watch{};
    ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message) {
      if (count == 0)
        n.out->problem(p.name, "damaged: not a readable message");
      break;
    }
    ++count;
    std::string name = mbox ? inner_name(p.name, "message " + std::to_string(count)) : p.name;
    read_message(n, message.get(), name, p.level + 1);
    if (watch.truncated)
      n.out->problem(name, "damaged: the message is truncated");
    else if (watch.malformed)
      n.out->problem(name, "damaged: the message is malformed");
  } while (mbox && !g_mime_parser_eos(parser.get()));
}

}  // namespace formats
