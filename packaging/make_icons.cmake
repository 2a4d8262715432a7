# Makes the hicolor icons from the logo: square PNGs of each size (the logo
# centred on a transparent square) and a scalable SVG that holds the logo.
#   cmake -DLOGO=logo.png -DOUT=dir -DCONVERT=convert -DBASE64=base64 -P make_icons.cmake
execute_process(COMMAND ${CONVERT} -format "%w %h" ${LOGO} info:
                OUTPUT_VARIABLE size COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(size)
list(GET size 0 w)
list(GET size 1 h)
if(w GREATER h)
  set(side ${w})
else()
  set(side ${h})
endif()

foreach(px 48 128 256)
  file(MAKE_DIRECTORY ${OUT}/${px}x${px}/apps)
  # No time chunks: the same logo gives the same bytes.
  execute_process(
    COMMAND ${CONVERT} ${LOGO} -background none -gravity center -extent ${side}x${side}
            -filter Lanczos -resize ${px}x${px} -strip -define png:exclude-chunks=date,time
            PNG32:${OUT}/${px}x${px}/apps/tidemarsh.png
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The project has the logo as a raster only; the scalable icon embeds it.
execute_process(COMMAND ${BASE64} -w0 ${LOGO} OUTPUT_VARIABLE data COMMAND_ERROR_IS_FATAL ANY)
math(EXPR y "(${side} - ${h}) / 2")
math(EXPR x "(${side} - ${w}) / 2")
file(MAKE_DIRECTORY ${OUT}/scalable/apps)
file(WRITE ${OUT}/scalable/apps/tidemarsh.svg
     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"${side}\" height=\"${side}\" "
     "viewBox=\"0 0 ${side} ${side}\"><image x=\"${x}\" y=\"${y}\" width=\"${w}\" "
     "height=\"${h}\" xlink:href=\"data:image/png;base64,${data}\"/></svg>\n")
