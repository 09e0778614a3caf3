# Refuses an include that runs against the layers. Run as a build step
# (cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake), so a violation stops the build before
# anything compiles.
#
# Each folder lists the include roots it may name, in either spelling ("root/Name.h" or
# <root/Name.h>). "Name.h" without a folder is allowed when the file lies beside the
# includer. A path with a ".." component is refused outright: it climbs out of a folder.
cmake_minimum_required(VERSION 3.25)

# The core, bottom to top. sys: descriptors, directory reading, whole-file writing, memory,
# the attributes of a started program. settings: the profile and its keys. fs: branch
# paths, drive letters, file-system calls, removal and the trash, scan options. kept: the
# kept totals and files, remembered scans. scan: the walk, the engine, the ordered output.
# remote: the ssh scan. results, units (arithmetic), formats (scan files), document.
set(core_roots sys settings fs kept scan remote results units formats document)
set(allowed_sys       sys)
set(allowed_settings  sys settings)
set(allowed_fs        sys settings fs)
set(allowed_kept      sys fs kept)
set(allowed_scan      sys fs kept scan)
set(allowed_remote    sys remote)
set(allowed_results   sys fs kept results)
set(allowed_units     results units)
set(allowed_formats   sys fs kept scan results formats)
set(allowed_document  ${core_roots})
# The window side, above the whole core.
set(allowed_res       ${core_roots} res)
set(allowed_dialogs   ${core_roots} res dialogs)
set(allowed_views     ${core_roots} res views)
set(allowed_frame     ${core_roots} res dialogs views frame)
set(allowed_app       ${core_roots} res dialogs views frame)
set(core_layers ${core_roots})
set(ui_layers res dialogs views frame)
set(all_roots ${core_roots} ${ui_layers})

# Window-system headers the core may never name, in any spelling.
set(gui_header_regex "^(QtGui/|QtWidgets/|QtPrintSupport/|QWidget|QPainter|QApplication|QGuiApplication|QColor|QFont|QPixmap|QImage|QIcon|QPrinter|QDialog|QMainWindow|QMessageBox)")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(violations "")
foreach(rel IN LISTS sources)
  if(rel MATCHES "^(core|ui)/([^/]+)/")
    set(side "${CMAKE_MATCH_1}")
    set(layer "${CMAKE_MATCH_2}")
    if(NOT layer IN_LIST ${side}_layers)
      list(APPEND violations "${rel}: ${side}/${layer} is no layer of the table in cmake/CheckLayers.cmake")
      continue()
    endif()
  elseif(rel MATCHES "^(core|ui)/")
    list(APPEND violations "${rel}: lies outside the layer folders of ${CMAKE_MATCH_1}")
    continue()
  elseif(rel MATCHES "^app/")
    set(layer app)
  else()
    continue()
  endif()
  get_filename_component(dir "${SOURCE_DIR}/${rel}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${rel}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*(\"([^\"]+)\"|<([^>]+)>)")
      set(spelled "${CMAKE_MATCH_1}")
      set(quoted "${CMAKE_MATCH_2}")
      set(inc "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    else()
      continue()
    endif()
    set(root "")
    if(inc MATCHES "^([^/]+)/")
      set(root "${CMAKE_MATCH_1}")
    endif()
    if(inc MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND violations "${rel}: ${spelled} climbs out of its folder with \"..\" (name a layer root instead)")
    elseif(layer IN_LIST core_layers AND inc MATCHES "${gui_header_regex}")
      list(APPEND violations "${rel}: ${spelled} is a window-system header in the core")
    elseif(NOT root STREQUAL "" AND (quoted OR root IN_LIST all_roots))
      if(NOT root IN_LIST allowed_${layer})
        list(JOIN allowed_${layer} ", " may)
        list(APPEND violations "${rel}: ${spelled} is above or beside the ${layer} layer (it may name ${may})")
      endif()
    elseif(quoted AND NOT EXISTS "${dir}/${inc}")
      list(APPEND violations "${rel}: ${spelled} is not beside it")
    endif()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer rule broken:\n  ${text}\nSee CONTRIBUTING.md.")
endif()
