# The TIFF tests compare against tiff2rgba (libtiff-tools) and read what is written back through
# libtiff itself.
varnel_test(tiff_tests tests/tiff varnel_tiff)
