// PCRE2 compiled from a search pattern's exact text: the reference that the
// direct matcher matcher::find must equal on every input.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "scan/matcher.h"

namespace reference {

// One search pattern compiled by PCRE2 (8-bit code units, no UTF, no UCP),
// with JIT when `jit` is set and the platform has it.
class regex {
 public:
  regex(run::search search, bool jit) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    const char* text = matcher::pattern_text(search);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, 0, &error,
                          &error_offset, nullptr);
    if (code_ == nullptr)
      throw std::runtime_error(std::string("cannot compile ") + text);
    if (jit)
      pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~regex() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  regex(const regex&) = delete;
  regex& operator=(const regex&) = delete;

  // The matches in `text` collected left to right, each search going on at
  // the byte after the previous match. Throws on a PCRE2 error.
  std::vector<matcher::match> find(std::string_view text) const {
    static const char empty = 0;
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? &empty : text.data());
    std::vector<matcher::match> out;
    PCRE2_SIZE offset = 0;
    while (offset <= text.size()) {
      int rc = pcre2_match(code_, subject, text.size(), offset, 0, data_, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH)
        break;
      if (rc < 0)
        throw std::runtime_error("pcre2_match failed: " + std::to_string(rc));
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
      out.push_back({ovector[0], ovector[1] - ovector[0]});
      // The patterns cannot match empty text; the guard keeps the loop finite.
      offset = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
    }
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

}  // namespace reference
