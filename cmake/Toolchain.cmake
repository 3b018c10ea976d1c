# Compiler launcher, sanitizers and warnings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these to hit the cache. The depend mode keys a result on the compiler's
  # own dependency list instead of running the preprocessor first: a miss costs no extra pass over the
  # headers, which on an empty cache was a tenth of the build.
  set(_ccache_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "CCACHE_DEPEND=1"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
endif()

# Line tables, not full debug info: backtraces and perf still name functions and lines, and the
# libraries compile a fifth faster and link with a fraction of the debug info.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")

if(ORLUMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(orlumo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Some forty test and benchmark programs each carry the full debug info;
# compressed they take a third of the disk, and debuggers and perf still read them.
include(CheckLinkerFlag)
# lld links the seventy programs in a third less time than gold (compressing included), gold in half
# the time of the default linker.
check_linker_flag(CXX "-fuse-ld=lld" ORLUMO_LD_LLD)
check_linker_flag(CXX "-fuse-ld=gold" ORLUMO_LD_GOLD)
if(ORLUMO_LD_LLD)
  add_link_options(-fuse-ld=lld)
elseif(ORLUMO_LD_GOLD AND NOT ORLUMO_FUZZ)
  add_link_options(-fuse-ld=gold)
endif()
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" ORLUMO_LD_COMPRESSES_DEBUG)
if(ORLUMO_LD_COMPRESSES_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
