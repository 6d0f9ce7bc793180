# Photo files built byte by byte: PNG chunks (zlib's CRC), EXIF blocks, baseline
# JPEGs. Included by the tests and by the benchmarks, which the bench preset builds alone.
find_package(ZLIB REQUIRED)
set(photo_bytes_dir "${PROJECT_SOURCE_DIR}/tests/support")
add_library(photo_bytes STATIC
  ${photo_bytes_dir}/png_builder.hpp
  ${photo_bytes_dir}/png_builder.cpp
  ${photo_bytes_dir}/tiff_writer.hpp
  ${photo_bytes_dir}/tiff_writer.cpp
  ${photo_bytes_dir}/jpeg_encoder.hpp
  ${photo_bytes_dir}/jpeg_encoder.cpp)
target_include_directories(photo_bytes PUBLIC "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(photo_bytes PUBLIC ZLIB::ZLIB)
orvella_warnings(photo_bytes)
