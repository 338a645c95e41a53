# PARPRIMES_ASSERT (segsieve/check.h) checks the engine's internal assumptions in Debug builds
# and in the sanitizer builds, and compiles to nothing in Release.
if(PARPRIMES_SANITIZER)
  add_compile_definitions(PARPRIMES_ASSERTIONS=1)
else()
  add_compile_definitions($<$<CONFIG:Debug>:PARPRIMES_ASSERTIONS=1>)
endif()
