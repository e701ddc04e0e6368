# Writes the call stubs of one shared library the app image opens on first use (see ZotaAppImage.cmake).
# Inputs: LIBRARY (the library file), LIBC (the C library's file), NAME (a C identifier), NM, OBJDUMP, ASM_OUT,
# CXX_OUT.
# Every function the library exports gets a hidden stub of that name in the image: a jump through its own
# slot, which first points at code that asks zota::resolveLazySymbol for the real address. Weak exports are
# left out: they are template copies that the image's own code defines as well.
# The objects of the library that a subclass or a signal connection names (meta-objects, vtables, type
# information) cannot wait behind a stub: the image holds a copy of each, exported, and the library binds
# to that copy as a program's copy relocations do; the copy takes the library's bytes when it opens.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "SONAME +([^\n ]+)" soname_line "${headers}")
set(soname "${CMAKE_MATCH_1}")
if(soname STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} has no SONAME")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/lazy_library_objects.cmake)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE exports COMMAND_ERROR_IS_FATAL ANY)
zota_lazy_library_objects("${LIBRARY}" "${NM}" objects object_sizes)
string(REPLACE "\n" ";" exports "${exports}")
set(names "")
foreach(line IN LISTS exports)
  # "address T name@@VERSION": the default version only; "name@VERSION" is an older one.
  if(line MATCHES "^[0-9a-f]+ [Ti] ([A-Za-z0-9_.$]+)(@@[^ ]+)?$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(REMOVE_ITEM names _init _fini)
# Names the C library defines stay the C library's.
execute_process(COMMAND ${NM} -D --defined-only ${LIBC} OUTPUT_VARIABLE libc_exports COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [TiW] [A-Za-z0-9_.$]+" libc_lines "${libc_exports}")
set(libc_names "")
foreach(line IN LISTS libc_lines)
  string(REGEX REPLACE "^[0-9a-f]+ [TiW] " "" libc_name "${line}")
  list(APPEND libc_names "${libc_name}")
endforeach()
if(libc_names)
  list(REMOVE_ITEM names ${libc_names})
endif()
list(SORT names)

set(slots "zota_lazy_slots_${NAME}")
set(asm "/* Generated from ${LIBRARY}; do not edit. */\n")
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n  .text\n  .p2align 4\n")
# Keeps every argument register across the resolver call, then goes on into the real function.
string(APPEND asm "zota_lazy_enter_${NAME}:\n")
foreach(register rdi rsi rdx rcx r8 r9 rax r10)
  string(APPEND asm "  push %${register}\n")
endforeach()
string(APPEND asm "  sub $136, %rsp\n")
foreach(i RANGE 7)
  math(EXPR offset "${i} * 16")
  string(APPEND asm "  movdqu %xmm${i}, ${offset}(%rsp)\n")
endforeach()
string(APPEND asm "  mov %r11d, %edi\n  call zota_lazy_resolve_${NAME}\n  mov %rax, %r11\n")
foreach(i RANGE 7)
  math(EXPR offset "${i} * 16")
  string(APPEND asm "  movdqu ${offset}(%rsp), %xmm${i}\n")
endforeach()
string(APPEND asm "  add $136, %rsp\n")
foreach(register r10 rax r9 r8 rcx rdx rsi rdi)
  string(APPEND asm "  pop %${register}\n")
endforeach()
string(APPEND asm "  jmp *%r11\n")
set(data "  .data\n  .p2align 3\n  .globl ${slots}\n  .hidden ${slots}\n${slots}:\n")
# Where each stub starts, from the first: a signal named by the image's address of it (a stub) is
# translated to the library's own address, which is what the library's meta-object compares with.
set(stubs "zota_lazy_stubs_${NAME}")
string(APPEND asm "  .globl ${stubs}\n  .hidden ${stubs}\n${stubs}:\n")
set(stub_offsets "")
set(blob "")
set(offsets "")
set(at 0)
set(index 0)
foreach(name IN LISTS names)
  math(EXPR slot "${index} * 8")
  string(APPEND stub_offsets "  .long .Lstub_${index} - ${stubs}\n")
  # Even, as every function's address: a member function pointer with an odd one names a virtual function.
  string(APPEND asm "  .p2align 1\n  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n${name}:\n.Lstub_${index}:\n"
                    "  jmp *${slots}+${slot}(%rip)\n.Lpending_${index}:\n  mov $${index}, %r11d\n"
                    "  jmp zota_lazy_enter_${NAME}\n  .size ${name}, .-${name}\n")
  string(APPEND data "  .quad .Lpending_${index}\n")
  string(APPEND blob "\"${name}\\0\"\n")
  string(APPEND offsets "${at},")
  string(LENGTH "${name}" length)
  math(EXPR at "${at} + ${length} + 1")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm ".Lstubs_end:\n")
set(stub_table "zota_lazy_stub_offsets_${NAME}")
string(APPEND stub_offsets "  .long .Lstubs_end - ${stubs}\n")
set(object_asm "  .section .rodata\n  .p2align 2\n  .globl ${stub_table}\n  .hidden ${stub_table}\n${stub_table}:\n${stub_offsets}")
set(object_table "")
set(object_blob "")
set(object_offsets "")
set(at 0)
foreach(object size IN ZIP_LISTS objects object_sizes)
  string(APPEND object_asm "  .bss\n  .p2align 4\n  .globl ${object}\n  .type ${object}, @object\n"
                           "  .size ${object}, ${size}\n${object}:\n  .zero ${size}\n")
  string(APPEND object_table "  .quad ${object}\n  .quad ${size}\n")
  string(APPEND object_blob "\"${object}\\0\"\n")
  string(APPEND object_offsets "${at},")
  string(LENGTH "${object}" length)
  math(EXPR at "${at} + ${length} + 1")
endforeach()
list(LENGTH objects object_count)
set(objects_table "zota_lazy_objects_${NAME}")
string(APPEND data "  .p2align 3\n  .globl ${objects_table}\n  .hidden ${objects_table}\n${objects_table}:\n"
                   "${object_table}  .quad 0\n  .quad 0\n")
file(WRITE ${ASM_OUT} "${asm}${data}${object_asm}")

file(WRITE ${CXX_OUT} "// Generated from ${LIBRARY}; do not edit.
#include \"app/lazy/lazy_library.h\"

extern \"C\" void* ${slots}[];
extern \"C\" const zota::LazyObject ${objects_table}[];
extern \"C\" const char ${stubs}[];
extern \"C\" const unsigned ${stub_table}[];

namespace {
const char kNames[] =
${blob};
const unsigned kOffsets[] = {${offsets}};
const char kObjectNames[] =
\"\"${object_blob};
const unsigned kObjectOffsets[] = {${object_offsets}0};
constinit zota::LazyLibrary library{\"${soname}\", kNames, kOffsets, ${slots}, kObjectNames, kObjectOffsets,
                                    ${objects_table}, ${object_count}, ${stubs}, ${stub_table}, ${index}};
// Listed for the loader: opening one library can bring in another's objects (the web engine's widgets
// bring its core).
[[gnu::used, gnu::retain, gnu::section(\"zota_lazy_libraries\")]] zota::LazyLibrary* const kListed = &library;
}  // namespace

extern \"C\" __attribute__((visibility(\"hidden\"))) void* zota_lazy_resolve_${NAME}(unsigned index) {
  return zota::resolveLazySymbol(library, index);
}
")
