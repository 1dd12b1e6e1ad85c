# The reference of each program is one markdown page in docs/ (qvctl.md, simulator.md,
# qvcal.md). pandoc (Debian's pandoc) makes the manual pages from them and, with the filter
# cmake/qvctl_help.lua, the header that holds qvctl's --help texts, so that the manual, the
# help and the pages cannot drift apart. pandoc runs on the build host, the cross build for
# Windows included, which so gets the same help texts.
find_program(QVCAL_PANDOC pandoc REQUIRED)

# Markdown as written: straight quotes and "--" stay what they are in a command line.
set(QVCAL_PANDOC_INPUT markdown-smart)

# The header of qvctl's --help texts, Output, from docs/qvctl.md (called where the header is
# compiled: a generated file belongs to its folder).
function(qvcal_qvctl_help_header output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${QVCAL_PANDOC} -f ${QVCAL_PANDOC_INPUT} -t plain
            --lua-filter ${PROJECT_SOURCE_DIR}/cmake/qvctl_help.lua
            -M header=${output} -o ${folder}/qvctl_help.txt
            ${PROJECT_SOURCE_DIR}/docs/qvctl.md
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/qvctl.md ${PROJECT_SOURCE_DIR}/cmake/qvctl_help.lua
    COMMENT "qvctl's help texts from docs/qvctl.md"
    VERBATIM)
endfunction()

# A manual page of section 1, Page (qvctl) from Source (docs/qvctl.md) into Output.
function(qvcal_man_page page source output)
  string(TOUPPER ${page} title)
  add_custom_command(OUTPUT ${output}
    COMMAND ${QVCAL_PANDOC} -f ${QVCAL_PANDOC_INPUT} -s -t man
            -M title=${title} -M section=1 -M "header=User Commands"
            "-M footer=qvcal ${PROJECT_VERSION}" -M date= -o ${output} ${source}
    DEPENDS ${source}
    COMMENT "the manual page ${page}(1) from ${source}"
    VERBATIM)
endfunction()
