// Path text operations of the path group: "/"-separated texts folded and split without
// touching the disk. Called by the path group's bodies with page-given texts; every input
// is valid text, so nothing here fails except where a path has no part to answer with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc::path_text {

inline constexpr char kSeparator = '/';

// "." and ".." folded, repeated and trailing separators dropped; "" gives ".". A ".." that
// would climb above the root is dropped; above a relative start it is kept ("../a").
std::string normalize(std::string_view path);

// The non-empty parts joined with one separator, then normalised; no parts give ".".
std::string join(const std::vector<std::string>& parts);

// The parts resolved right to left until one is absolute, against `base` (an absolute
// path, the working directory) when none is; the answer is absolute and normalised.
std::string resolve(std::string_view base, const std::vector<std::string>& parts);

// Everything before the last part (trailing separators ignored); "." for a single relative
// part. "" and "/" have no parent.
Result<std::string> dirname(std::string_view path);

// The text after the last "." of the last part; a part without one, a part that only
// starts with one (".profile") and a part ending in "." have none.
Result<std::string> extname(std::string_view path);

// The last part (trailing separators ignored), with `ext` cut off when the part ends with
// it and is longer than it. "" and "/" have no last part.
Result<std::string> basename(std::string_view path, std::string_view ext = {});

bool is_absolute(std::string_view path);

}  // namespace tc::path_text
