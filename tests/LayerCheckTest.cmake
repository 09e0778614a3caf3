# Runs cmake/CheckLayers.cmake on small source trees: a clean one passes, each way of
# breaking the layers is refused with its reason.
# cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# A tree with one file per layer, each naming what it may, in both spellings.
function(write_clean_tree root)
  file(REMOVE_RECURSE "${root}")
  foreach(entry
      "core/sys/S.h|<sys/stat.h>"
      "core/settings/T.h|\"sys/S.h\""
      "core/fs/P.h|\"settings/T.h\"|<sys/S.h>"
      "core/kept/K.h|\"fs/P.h\""
      "core/scan/W.h|\"kept/K.h\""
      "core/remote/N.h|\"sys/S.h\""
      "core/results/R.h|\"kept/K.h\""
      "core/units/U.h|<results/R.h>"
      "core/formats/F.h|\"results/R.h\"|\"scan/W.h\""
      "core/document/D.h|\"units/U.h\"|<formats/F.h>|\"remote/N.h\"|<QString>"
      "core/document/D.cpp|\"D.h\""
      "ui/res/Res.h|\"document/D.h\"|<QWidget>"
      "ui/dialogs/Dlg.h|\"res/Res.h\""
      "ui/views/V.h|<res/Res.h>"
      "ui/frame/Frame.h|\"dialogs/Dlg.h\"|\"views/V.h\""
      "app/App.cpp|\"frame/Frame.h\"")
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts file)
    set(text "#pragma once\n")
    foreach(inc IN LISTS parts)
      string(APPEND text "#include ${inc}\n")
    endforeach()
    file(WRITE "${root}/${file}" "${text}")
  endforeach()
endfunction()

function(run_check root out_rc out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -P "${CHECK}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_pass name root)
  run_check("${root}" rc text)
  if(NOT rc EQUAL 0)
    set(failures "${failures}\n${name}: refused a tree it should pass:\n${text}" PARENT_SCOPE)
  endif()
endfunction()

# Writes the clean tree with one more file holding `line`, and expects the check to fail
# with `reason` (the whole message line, after the file's name).
function(expect_refused name file line reason)
  set(root "${WORK}/${name}")
  write_clean_tree("${root}")
  file(WRITE "${root}/${file}" "#pragma once\n${line}\n")
  run_check("${root}" rc text)
  string(FIND "${text}" "  ${file}: ${reason}\n" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    set(failures "${failures}\n${name}: expected \"${file}: ${reason}\", got (exit ${rc}):\n${text}"
        PARENT_SCOPE)
  endif()
endfunction()

write_clean_tree("${WORK}/clean")
expect_pass(clean "${WORK}/clean")

expect_refused(upward-quoted ui/views/Bad.h [[#include "frame/Frame.h"]]
    [["frame/Frame.h" is above or beside the views layer (it may name sys, settings, fs, kept, scan, remote, results, units, formats, document, res, views)]])
expect_refused(upward-angle ui/views/Bad.h [[#include <frame/Frame.h>]]
    [[<frame/Frame.h> is above or beside the views layer (it may name sys, settings, fs, kept, scan, remote, results, units, formats, document, res, views)]])
expect_refused(sideways-angle ui/dialogs/Bad.cpp [[#  include <views/V.h>]]
    [[<views/V.h> is above or beside the dialogs layer (it may name sys, settings, fs, kept, scan, remote, results, units, formats, document, res, dialogs)]])
expect_refused(climbing-quoted ui/views/Bad.h [[#include "../frame/Frame.h"]]
    [["../frame/Frame.h" climbs out of its folder with ".." (name a layer root instead)]])
expect_refused(climbing-inside ui/frame/Bad.h [[#include "views/../frame/Frame.h"]]
    [["views/../frame/Frame.h" climbs out of its folder with ".." (name a layer root instead)]])
expect_refused(climbing-angle core/document/Bad.h [[#include <../ui/res/Res.h>]]
    [[<../ui/res/Res.h> climbs out of its folder with ".." (name a layer root instead)]])
expect_refused(formats-to-document core/formats/Bad.h [[#include "document/D.h"]]
    [["document/D.h" is above or beside the formats layer (it may name sys, fs, kept, scan, results, formats)]])
expect_refused(units-to-document core/units/Bad.h [[#include <document/D.h>]]
    [[<document/D.h> is above or beside the units layer (it may name results, units)]])
expect_refused(units-to-fs core/units/Bad.cpp [[#include "fs/P.h"]]
    [["fs/P.h" is above or beside the units layer (it may name results, units)]])
expect_refused(results-to-units core/results/Bad.h [[#include "units/U.h"]]
    [["units/U.h" is above or beside the results layer (it may name sys, fs, kept, results)]])
expect_refused(core-to-window core/sys/Bad.h [[#include "res/Res.h"]]
    [["res/Res.h" is above or beside the sys layer (it may name sys)]])
# Each of the core's lower folders refuses what lies above or beside it.
expect_refused(sys-to-settings core/sys/Bad.cpp [[#include "settings/T.h"]]
    [["settings/T.h" is above or beside the sys layer (it may name sys)]])
expect_refused(settings-to-fs core/settings/Bad.h [[#include <fs/P.h>]]
    [[<fs/P.h> is above or beside the settings layer (it may name sys, settings)]])
expect_refused(fs-to-kept core/fs/Bad.cpp [[#include "kept/K.h"]]
    [["kept/K.h" is above or beside the fs layer (it may name sys, settings, fs)]])
expect_refused(kept-to-scan core/kept/Bad.h [[#include "scan/W.h"]]
    [["scan/W.h" is above or beside the kept layer (it may name sys, fs, kept)]])
expect_refused(scan-to-formats core/scan/Bad.cpp [[#include "formats/F.h"]]
    [["formats/F.h" is above or beside the scan layer (it may name sys, fs, kept, scan)]])
expect_refused(scan-to-remote core/scan/Bad.h [[#include "remote/N.h"]]
    [["remote/N.h" is above or beside the scan layer (it may name sys, fs, kept, scan)]])
expect_refused(remote-to-fs core/remote/Bad.cpp [[#include "fs/P.h"]]
    [["fs/P.h" is above or beside the remote layer (it may name sys, remote)]])
expect_refused(formats-to-remote core/formats/Bad.cpp [[#include "remote/N.h"]]
    [["remote/N.h" is above or beside the formats layer (it may name sys, fs, kept, scan, results, formats)]])
expect_refused(window-header core/document/Bad.h [[#include <QWidget>]]
    [[<QWidget> is a window-system header in the core]])
expect_refused(window-header-module core/units/Bad.cpp [[#include <QtGui/QPainter>]]
    [[<QtGui/QPainter> is a window-system header in the core]])
expect_refused(not-beside ui/res/Bad.h [[#include "Frame.h"]]
    [["Frame.h" is not beside it]])
expect_refused(unknown-folder core/platform/Bad.h [[#include "sys/S.h"]]
    [[core/platform is no layer of the table in cmake/CheckLayers.cmake]])

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "Layer check cases failed:${failures}")
endif()
