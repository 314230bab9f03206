# The documents the package ships, made from the sources at configure time:
# the manual pages with the release's version and date, the Debian changelog
# from CHANGELOG.md and the machine-readable copyright file from LICENSE.
# Nothing here reads the clock, so two builds of one source give the same
# bytes. Sets QVB_RELEASE_DATE and QVB_MAN_PAGES (the generated pages).

set(QVB_DOCS_OUT ${CMAKE_CURRENT_BINARY_DIR}/docs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

# Writes only when the text differs, so an unchanged page is not rebuilt.
function(qvb_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

# RFC 5322 form of YYYY-MM-DD at midnight UTC, as a changelog trailer wants:
# the weekday by Sakamoto's rule.
function(qvb_rfc_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR wd "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${t} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${wd} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# CHANGELOG.md into a Debian changelog, line by line. The text never becomes
# a CMake list: its semicolons and brackets stay as they are.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md rest)
set(debian_changelog "")
set(entry "")
set(entry_date "")
set(line_number 0)
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  math(EXPR line_number "${line_number} + 1")
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9-]+)\\)$")
    if(NOT entry STREQUAL "")
      qvb_rfc_date(${entry_date} stamp)
      string(APPEND debian_changelog "\n -- ${QVB_MAINTAINER}  ${stamp}\n\n")
    else()
      set(QVB_RELEASE_VERSION ${CMAKE_MATCH_1})
      set(QVB_RELEASE_DATE ${CMAKE_MATCH_2})
    endif()
    set(entry ${CMAKE_MATCH_1})
    set(entry_date ${CMAKE_MATCH_2})
    if(NOT entry_date MATCHES "^[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]$")
      message(FATAL_ERROR "CHANGELOG.md line ${line_number}: the date is not YYYY-MM-DD")
    endif()
    string(APPEND debian_changelog "qv-brood (${entry}) unstable; urgency=medium\n\n")
  elseif(line MATCHES "^#")
    if(NOT entry STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md line ${line_number}: not a \"## VERSION (YYYY-MM-DD)\" heading")
    endif()
  elseif(NOT entry STREQUAL "" AND line MATCHES "^- (.+)$")
    string(APPEND debian_changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(NOT entry STREQUAL "" AND line MATCHES "^  ([^ ].*)$")
    string(APPEND debian_changelog "    ${CMAKE_MATCH_1}\n")
  elseif(NOT entry STREQUAL "" AND NOT line STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md line ${line_number}: an entry holds only \"- \" items "
                        "and their lines indented by two blanks")
  endif()
endwhile()
if(entry STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md holds no \"## VERSION (YYYY-MM-DD)\" entry")
endif()
qvb_rfc_date(${entry_date} stamp)
string(APPEND debian_changelog "\n -- ${QVB_MAINTAINER}  ${stamp}\n")
if(NOT QVB_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${QVB_RELEASE_VERSION}, "
                      "the project is ${PROJECT_VERSION}: add the release's entry")
endif()
qvb_write_if_changed(${QVB_DOCS_OUT}/changelog "${debian_changelog}")

# LICENSE into the machine-readable copyright format: its notice becomes the
# Copyright field, the rest the licence text, each line indented by a blank.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
string(CONCAT copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: QV-BROOD\n"
  "Upstream-Contact: ${QVB_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${terms}\n")
qvb_write_if_changed(${QVB_DOCS_OUT}/copyright "${copyright}")

# Every man/*.1 with the release's date and version in its .TH line.
file(GLOB QVB_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.1)
set(QVB_MAN_PAGES "")
foreach(source IN LISTS QVB_MAN_SOURCES)
  get_filename_component(name ${source} NAME)
  file(READ ${source} page)
  set(th "^\\.TH ([^ \n]+) ([^ \n]+) [^ \n]+ \"[^\"\n]*\"")
  if(NOT page MATCHES "${th}")
    message(FATAL_ERROR "man/${name}: the first line is not .TH NAME SECTION DATE \"SOURCE\"")
  endif()
  string(REGEX REPLACE "${th}" ".TH \\1 \\2 ${QVB_RELEASE_DATE} \"qv-brood ${PROJECT_VERSION}\"" page "${page}")
  qvb_write_if_changed(${QVB_DOCS_OUT}/man/${name} "${page}")
  list(APPEND QVB_MAN_PAGES ${QVB_DOCS_OUT}/man/${name})
endforeach()
