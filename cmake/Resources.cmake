# qv_embed_resources(<program> <file>...): links each file's bytes into the
# program's read-only data, unchanged and without a terminating zero, between
# the symbols _binary_<stem>_start and _binary_<stem>_end (with the absolute
# _binary_<stem>_size), where the stem is the file's name with every '.' and
# '-' turned into '_'. The symbols are exported in the dynamic symbol table,
# so the program finds the files by looking itself up with dlsym. Given an
# interface library, every program that links it gets the files as weak
# symbols, so that a program's own file of the same name takes their place.
enable_language(ASM)

function(qv_embed_resources target)
  # The objects go straight into the program, so nothing drops them as unused.
  get_property(count TARGET ${target} PROPERTY QV_RESOURCE_SETS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR next "${count} + 1")
  set_property(TARGET ${target} PROPERTY QV_RESOURCE_SETS ${next})

  set(base ${CMAKE_CURRENT_BINARY_DIR}/qv_resources/${target}_${count})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
    set(bind weak)
  else()
    set(scope PRIVATE)
    set(bind globl)
  endif()
  set(asm "\t.section .rodata.qv_resources,\"a\",@progbits\n")
  set(exports "{\n")
  set(files "")
  foreach(file ${ARGN})
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(name "${abs}" NAME)
    string(REGEX REPLACE "[.-]" "_" stem "${name}")
    set(sym "_binary_${stem}")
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
    list(APPEND files "${abs}")
  endforeach()
  string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND exports "};\n")

  file(CONFIGURE OUTPUT ${base}.s CONTENT "${asm}" @ONLY)
  file(CONFIGURE OUTPUT ${base}.list CONTENT "${exports}" @ONLY)
  set_source_files_properties(${base}.s PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} ${scope} ${base}.s)
  target_link_options(${target} ${scope} "LINKER:--dynamic-list=${base}.list")
  if(scope STREQUAL "PRIVATE")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${base}.list)
  else()
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${base}.list)
  endif()
endfunction()
