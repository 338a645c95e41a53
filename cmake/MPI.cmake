# Debian's Open MPI (libopenmpi-dev, openmpi-bin), for segsieve_mpi, the segsieve engine
# distributed across processes and machines. Optional: where it is missing (or on Windows),
# PARPRIMES_HAVE_MPI is OFF, segsieve_mpi is not built and its tests report themselves
# skipped. PARPRIMES_WITH_MPI=OFF leaves it out even where it is installed.
#
# Sets, when found: the target MPI::MPI_CXX, MPIEXEC_EXECUTABLE (the launcher, mpirun).
option(PARPRIMES_WITH_MPI "Build segsieve_mpi with Open MPI where installed" ON)
set(PARPRIMES_HAVE_MPI OFF)
if(PARPRIMES_WITH_MPI AND NOT WIN32)
  set(MPI_CXX_SKIP_MPICXX ON)  # the C API only: no deprecated C++ bindings in our units
  find_package(MPI COMPONENTS CXX)
  if(MPI_CXX_FOUND AND MPIEXEC_EXECUTABLE)
    set(PARPRIMES_HAVE_MPI ON)
    message(STATUS "MPI: ${MPI_CXX_LIBRARIES}, launcher ${MPIEXEC_EXECUTABLE}")
  endif()
endif()
if(NOT PARPRIMES_HAVE_MPI AND NOT WIN32)
  message(STATUS "MPI: not used (install libopenmpi-dev openmpi-bin); segsieve_mpi is not "
                 "built and its tests are skipped")
endif()
