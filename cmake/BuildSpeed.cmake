# What keeps a clean build cheap: several sources compiled as one unit, a fast linker,
# and line tables instead of full debug information unless asked for.

# Unity builds: each target's sources are compiled in batches of a few files, so the Qt,
# QCoro and Boost headers are parsed once a batch instead of once a file. A file that
# cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION (see zindle_unity_skip).
option(ZINDLE_UNITY_BUILD "Compile each target's sources in batches" ON)
set(ZINDLE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
set(ZINDLE_UNITY_TEST_BATCH 6 CACHE STRING "Test sources per unity batch")
if(ZINDLE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZINDLE_UNITY_BATCH})
  # Within a batch, GCC reads types of another file's anonymous namespace as if they came
  # from a header and warns when a coroutine frame holds one; that is harmless here.
  add_compile_options(-Wno-subobject-linkage)
endif()

# Debug information. "lines" (function names and line tables: what a crash stack, addr2line
# and a profiler need) costs a fraction of full debug information to compile and link;
# "full" adds what a debugger needs to show local variables; "none" leaves it out.
set(ZINDLE_DEBUG_INFO lines CACHE STRING "Debug information in RelWithDebInfo builds: lines, full or none")
set_property(CACHE ZINDLE_DEBUG_INFO PROPERTY STRINGS lines full none)
if(ZINDLE_DEBUG_INFO STREQUAL "lines")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
elseif(ZINDLE_DEBUG_INFO STREQUAL "none")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
endif()

# The fastest linker Debian has: mold, else lld, else the default.
find_program(ZINDLE_MOLD mold)
find_program(ZINDLE_LLD ld.lld)
if(ZINDLE_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(ZINDLE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
