# Builds each probe: the allowed ones must compile, the forbidden ones must fail for the
# missing header alone.
foreach(probe ${ALLOWED})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${probe} should compile:\n${out}")
  endif()
endforeach()
foreach(probe ${FORBIDDEN})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${probe} compiled, but it includes an area it may not use")
  endif()
  if(NOT out MATCHES "chat/MCDialogListModel.h: No such file")
    message(FATAL_ERROR "${probe} failed for another reason than the include rule:\n${out}")
  endif()
endforeach()
message(STATUS "include rule holds")
