# Hardening flags as Debian builds its packages, for the optimised builds
# (the Debug builds, sanitizers included, keep their own flags).
set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${_optimised}:-D_FORTIFY_SOURCE=2>"
  "$<${_optimised}:-fstack-protector-strong>")
add_link_options("$<${_optimised}:LINKER:-z,relro,-z,now>")
