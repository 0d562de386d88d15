# One floating-point result in every build: no product and sum contracted into one rounding (a
# fused multiply-add), and never -ffast-math. The run-time mode (flush-to-zero, denormals-are-zero,
# round to nearest) is set by VornFpu_Init at the start of every main (os/vorn_fpu.h).
add_compile_options(-ffp-contract=off)
