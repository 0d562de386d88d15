// "libKLU.so" has no code of its own: it names Debian's KLU and AMD libraries as its
// dependencies, so that loading it by that name brings their entry points.
