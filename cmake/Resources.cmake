# qv_embed_resources(<program> <file>... [DEPENDS <target>...]): links each
# file's bytes into the program's read-only data, unchanged and without a
# terminating zero, between the symbols _binary_<stem>_start and
# _binary_<stem>_end (with the absolute _binary_<stem>_size), where the stem
# is the file's name with every '.' and '-' turned into '_'. The symbols are
# exported in the dynamic symbol table, so the program finds the files by
# looking itself up with dlsym. Given an interface library, every program
# that links it gets the files as weak symbols, so that a program's own file
# of the same name takes their place. DEPENDS names the targets that make
# files of the list during the build.
enable_language(ASM)

function(qv_embed_resources target)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
    set(bind weak)
  else()
    set(scope PRIVATE)
    set(bind globl)
  endif()
  set(files "")
  foreach(file ${A_UNPARSED_ARGUMENTS})
    get_filename_component(abs "${file}" ABSOLUTE)
    list(APPEND files "${abs}")
  endforeach()

  # Each set of files is assembled once, into an object library that every
  # program embedding the same set links: the fonts alone are megabytes,
  # and most programs carry them. The objects go on the link line itself,
  # never into an archive, so nothing drops them as unused.
  string(SHA1 key "${bind};${files}")
  get_property(lib GLOBAL PROPERTY QV_RESOURCE_SET_${key})
  if(NOT lib)
    get_property(count TARGET ${target} PROPERTY QV_RESOURCE_SETS)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR next "${count} + 1")
    set_property(TARGET ${target} PROPERTY QV_RESOURCE_SETS ${next})
    set(lib qv_resources_${target}_${count})
    set_property(GLOBAL PROPERTY QV_RESOURCE_SET_${key} ${lib})
    _qv_resource_set(${lib} ${bind} "${files}" "${A_DEPENDS}")
  endif()

  get_target_property(list ${lib} QV_RESOURCE_LIST)
  target_link_libraries(${target} ${scope} $<TARGET_OBJECTS:${lib}>)
  target_link_options(${target} ${scope} "LINKER:--dynamic-list=${list}")
  if(scope STREQUAL "PRIVATE")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
  else()
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${list})
  endif()
endfunction()

# The object library <lib>: the files' bytes under their symbols, bound
# <bind> (weak or globl), and beside it the dynamic list that exports them
# (its path in the target's QV_RESOURCE_LIST).
function(_qv_resource_set lib bind files depends)
  string(REGEX REPLACE "^qv_resources_" "" stem "${lib}")
  set(base ${PROJECT_BINARY_DIR}/qv_resources/${stem})
  set(asm "\t.section .rodata.qv_resources,\"a\",@progbits\n")
  set(exports "{\n")
  foreach(abs ${files})
    get_filename_component(name "${abs}" NAME)
    string(REGEX REPLACE "[.-]" "_" sym_stem "${name}")
    set(sym "_binary_${sym_stem}")
    string(REPLACE "\\" "\\\\" quoted "${abs}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(APPEND asm
      "\t.balign 16\n"
      "\t.${bind} \"${sym}_start\"\n"
      "\t.type \"${sym}_start\", @object\n"
      "\"${sym}_start\":\n"
      "\t.incbin \"${quoted}\"\n"
      "\t.${bind} \"${sym}_end\"\n"
      "\"${sym}_end\":\n"
      "\t.${bind} \"${sym}_size\"\n"
      "\t.set \"${sym}_size\", \"${sym}_end\" - \"${sym}_start\"\n")
    string(APPEND exports "  \"${sym}_start\";\n  \"${sym}_end\";\n  \"${sym}_size\";\n")
  endforeach()
  string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND exports "};\n")

  file(CONFIGURE OUTPUT ${base}.s CONTENT "${asm}" @ONLY)
  file(CONFIGURE OUTPUT ${base}.list CONTENT "${exports}" @ONLY)
  set_source_files_properties(${base}.s PROPERTIES OBJECT_DEPENDS "${files}")
  add_library(${lib} OBJECT ${base}.s)
  set_target_properties(${lib} PROPERTIES QV_RESOURCE_LIST ${base}.list)
  if(depends)
    add_dependencies(${lib} ${depends})
  endif()
endfunction()
