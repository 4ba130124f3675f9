# The tool's run path, for the build and for the install.
#
# The loader cannot expand $ORIGIN where /proc is missing, so after the entries relative to the tool
# the run path names the library's folder in full: the build's own in the build, the prefix's once
# installed. The prefix is known only when the install runs, which can rewrite a run path but not
# lengthen it; the full entry of the build therefore ends in slashes that leave room for any folder
# that a file can be opened in. The loader drops trailing slashes.

# zv_tool_full_entry(VARIABLE FOLDER)
# FOLDER as a run path entry, or nothing where the loader would read its name otherwise: it splits
# entries at a colon and expands a name after a dollar sign, and it looks a folder that does not
# begin with a slash up from wherever the tool is started.
function(zv_tool_full_entry variable folder)
  if(folder MATCHES "^/[^:$]*$")
    set(${variable} ${folder} PARENT_SCOPE)
  else()
    set(${variable} "" PARENT_SCOPE)
  endif()
endfunction()

# zv_tool_built_run_path(VARIABLE RELATIVE_ENTRIES FOLDER)
function(zv_tool_built_run_path variable relative folder)
  zv_tool_full_entry(entry "${folder}")
  if(entry STREQUAL "")
    set(entry "$ORIGIN")  # Only to hold the room: the same as the first entry.
  endif()
  set(room 4096)  # PATH_MAX
  string(LENGTH "${entry}" length)
  math(EXPR padding "${room} - ${length}")
  string(REPEAT "/" ${padding} slashes)
  set(${variable} "${relative}:${entry}${slashes}" PARENT_SCOPE)
endfunction()

# zv_tool_install_run_path(PROGRAM LIBRARY_FOLDER RELATIVE_ENTRIES)
# At install time: PROGRAM and LIBRARY_FOLDER may be relative to the prefix.
function(zv_tool_install_run_path program library_folder relative)
  foreach(name program library_folder)
    if(NOT IS_ABSOLUTE "${${name}}")
      set(${name} "${CMAKE_INSTALL_PREFIX}/${${name}}")
    endif()
    get_filename_component(${name} "${${name}}" ABSOLUTE)
  endforeach()
  zv_tool_full_entry(entry "${library_folder}")
  if(NOT entry STREQUAL "")
    string(APPEND relative ":${entry}")
  endif()
  file(RPATH_SET FILE "$ENV{DESTDIR}${program}" NEW_RPATH "${relative}")
endfunction()
