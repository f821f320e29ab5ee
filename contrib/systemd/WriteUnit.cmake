# Run by `cmake --install` (and CPack): writes orvik-watch.service into
# <prefix>/lib/systemd/system under DESTDIR, its ExecStart naming the program
# in <prefix>/<bindir>. Expects ORVIK_UNIT_TEMPLATE, ORVIK_UNIT_BINDIR and
# ORVIK_UNIT_NOTIFY (whether the program was built with libsystemd).
#
# A prefix under /home, /root or /run/user is out of the service's sight
# with ProtectHome=yes (the start fails with status 203/EXEC), so for such a
# prefix the unit puts an empty tmpfs over the homes and binds the prefix
# read-only into it: the service sees its own installation and nothing else
# of the homes, and its user needs no way through a home's own permissions.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "[\n\r]")
  message(FATAL_ERROR "orvik-watch.service: the install prefix holds a line break")
endif()
cmake_path(ABSOLUTE_PATH prefix NORMALIZE)  # relative to the working directory, as the files are
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
set(bindir "${ORVIK_UNIT_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${prefix}/${bindir}")
endif()
cmake_path(NORMAL_PATH bindir)
string(REGEX REPLACE "(.)/$" "\\1" bindir "${bindir}")

# One word of a unit file's command line or path list: % is a specifier
# there and $ (on a command line) a variable; a word with a space, a quote
# or a backslash is quoted.
function(orvik_unit_word out text)
  string(REPLACE "%" "%%" text "${text}")
  string(REPLACE "$" "$$" text "${text}")
  if(text MATCHES "[ \t\"'\\\\]")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(text "\"${text}\"")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

orvik_unit_word(ORVIK_PROGRAM "${bindir}/orvik")
set(ORVIK_HOME_PROTECTION "ProtectHome=yes")
foreach(home /home /root /run/user)
  cmake_path(IS_PREFIX home "${prefix}" NORMALIZE under_home)
  if(under_home)
    orvik_unit_word(bound "${prefix}")
    string(REPLACE "$$" "$" bound "${bound}")  # not a variable in a path list
    set(ORVIK_HOME_PROTECTION "ProtectHome=tmpfs\nBindReadOnlyPaths=${bound}")
  endif()
endforeach()

# A watch built with libsystemd tells systemd when it is ready and pings its
# watchdog; one built without it is started and left to run.
if(ORVIK_UNIT_NOTIFY)
  set(ORVIK_SERVICE_TYPE "# The watch says when every port is watched, keeps its status line up to date\n# and pings the watchdog from its event loop; a loop that hangs is restarted.\nType=notify\nNotifyAccess=main\nWatchdogSec=30")
else()
  set(ORVIK_SERVICE_TYPE "Type=exec")
endif()

set(unit "${prefix}/lib/systemd/system/orvik-watch.service")
cmake_path(NORMAL_PATH unit)
set(staged "$ENV{DESTDIR}${unit}")
message(STATUS "Installing: ${staged}")
configure_file("${ORVIK_UNIT_TEMPLATE}" "${staged}" @ONLY)
list(APPEND CMAKE_ABSOLUTE_DESTINATION_FILES "${unit}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}")
