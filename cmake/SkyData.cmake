# The sky model's coefficient tables (resources/hosek-wilkie, with their licence) are copied into
# the resources folder beside the programs of each folder in `destinations`, where the core looks
# for them at run time. `target` builds only after the copies are in place.
function(tessra_copy_sky_data target)
  set(source ${PROJECT_SOURCE_DIR}/resources/hosek-wilkie)
  file(GLOB files CONFIGURE_DEPENDS ${source}/*)
  set(outputs)
  set(commands)
  foreach(destination ${ARGN})
    set(folder ${destination}/resources/hosek-wilkie)
    foreach(file ${files})
      get_filename_component(name ${file} NAME)
      list(APPEND outputs ${folder}/${name})
    endforeach()
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                         COMMAND ${CMAKE_COMMAND} -E copy ${files} ${folder})
  endforeach()
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${files}
                     COMMENT "Copying the sky model's tables beside the programs" VERBATIM)
  add_custom_target(TessraSkyData DEPENDS ${outputs})
  add_dependencies(${target} TessraSkyData)
endfunction()
