# The images of the system's windows (icons, arrows, the logo, the animation frames) are drawn at
# build time by a generator in the repository and embedded as a source file of the build tree;
# no image file is kept in the repository.

# Adds the generated source to target; it lands in outputDir/WindowImages.cpp.
function(tessra_generate_window_images target outputDir)
  set(source "${outputDir}/WindowImages.cpp")
  set(generatorDir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windowImages")
  add_executable(TessraWindowImageGenerator
    "${generatorDir}/GenerateWindowImages.cpp"
    "${generatorDir}/ImageFiles.cpp"
    "${generatorDir}/Pictures.cpp")
  target_link_libraries(TessraWindowImageGenerator PRIVATE ZLIB::ZLIB)
  add_custom_command(
    OUTPUT "${source}"
    COMMAND TessraWindowImageGenerator "${source}"
    DEPENDS TessraWindowImageGenerator
    COMMENT "Generating the window images"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
endfunction()
