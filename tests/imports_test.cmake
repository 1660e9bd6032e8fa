# The plug-in talks to nothing but its host: among the symbols it takes
# from shared libraries there must be no C library file, terminal or
# formatted-output function.  Run as: cmake -DNM=nm -DPLUGIN=file -P this
execute_process(COMMAND ${NM} -D --undefined-only ${PLUGIN}
  OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
set(forbidden
  "f?open(64)?" "fdopen" "freopen" "f?close" "fread" "fwrite" "fseeko?(64)?" "ftello?(64)?"
  "rewind" "fflush" "setv?buf" "fgetc" "getc" "getchar" "fgets" "fputc" "putc" "putchar"
  "fputs" "puts" "perror" "p?read(64)?" "p?write(64)?" "readv" "writev" "lseek(64)?"
  "stat(64)?" "fstat(64)?" "__[a-z]*printf_chk" "v?[fsd]?n?printf" "v?[fs]?scanf"
  "isatty" "tc[gs]etattr" "ioctl" "poll" "select" "ttyname" "getline" "atoi" "strtol"
  "strlen" "strcat" "toupper" "mmap(64)?" "syscall")
string(REPLACE "\n" ";" lines "${imports}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[Uw] +([^@ ]+)")
    set(name ${CMAKE_MATCH_1})
    foreach(f IN LISTS forbidden)
      if(name MATCHES "^(${f})$")
        list(APPEND found ${name})
      endif()
    endforeach()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the plug-in imports ${found}")
endif()
if(NOT imports MATCHES "__cxa_throw")
  message(FATAL_ERROR "no imports read from ${PLUGIN}:\n${imports}")
endif()
