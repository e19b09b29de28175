# Turns a PHP file into the body of a C char array initialiser: the file's
# bytes after its opening "<?php" line (engine evaluation takes code without
# it), then a terminating NUL.
#   cmake -DINPUT=file.php -DOUTPUT=file.inc -P embed_php_file.cmake
file(READ "${INPUT}" hex HEX)
# "<?php\n"
set(open_tag "3c3f7068700a")
string(LENGTH "${open_tag}" tag_length)
string(SUBSTRING "${hex}" 0 ${tag_length} head)
if(NOT head STREQUAL open_tag)
  message(FATAL_ERROR "${INPUT} must begin with a line holding only the PHP opening tag")
endif()
string(SUBSTRING "${hex}" ${tag_length} -1 hex)
# Sixteen bytes per line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "/* Generated from ${name}; do not edit. */\n${bytes}\n0x00\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
