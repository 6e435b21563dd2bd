# Writes OUT: a C++ source holding the PNG files ICON_DIR/icon-<size>.png for every size in
# SIZES (comma-separated) as byte arrays, with the table that config/icon_set.h declares.
string(REPLACE "," ";" SIZES "${SIZES}")
set(arrays "")
set(entries "")
foreach(size IN LISTS SIZES)
  file(READ ${ICON_DIR}/icon-${size}.png hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const std::uint8_t kIcon${size}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {${size}, kIcon${size}},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from config/icons by embed_icons.cmake; do not edit.
#include \"config/icon_set.h\"

namespace tc {
namespace {
${arrays}
const EmbeddedIcon kIconSet[] = {
${entries}};
}  // namespace

std::span<const EmbeddedIcon> embedded_icon_set() { return kIconSet; }

}  // namespace tc
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
