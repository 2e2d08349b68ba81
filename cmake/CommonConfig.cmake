# One target carries the language standard, warnings and defines for every target.
add_library(velmora_options INTERFACE)
target_compile_features(velmora_options INTERFACE cxx_std_20)
target_compile_options(velmora_options INTERFACE -Wall -Wextra)
target_include_directories(velmora_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
