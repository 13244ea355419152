# tarvomi_split_debug(target): the shipped images (tarvomi.exe and its DLLs) carry no debug
# sections. Wine reads every section of an image into memory when it loads it, so their
# debug information (about 35 MB together) would stay in the program's working set. It is
# kept beside each image as <file>.debug, which debuggers find through the image's link.
function(tarvomi_split_debug target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
