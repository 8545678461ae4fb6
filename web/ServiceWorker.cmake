# Writes the page's service worker (sw.js) into the site: the files it keeps, and
# the build they make up, named by their digest, so that any change of the page
# or the module gives another.
#   cmake -DSITE=<folder> -DTEMPLATE=<web/sw.js> -P ServiceWorker.cmake
set(files index.html qtloader.js zerkol.js zerkol.wasm zerkol.svg zerkol-180.png zerkol-192.png
    zerkol-512.png manifest.webmanifest licences/README.txt)
set(digests "")
set(list "\"./\"")
# Each file's digest for the worker to check what it keeps against, but the
# page's, which hosts may rewrite as they serve it; on one line, where the worker
# of an older build finds it in this one.
set(table "")
foreach(file IN LISTS files)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${digest} ${file}\n")
  string(APPEND list ", \"${file}\"")
  if(NOT file STREQUAL "index.html")
    if(table)
      string(APPEND table ", ")
    endif()
    string(APPEND table "\"${file}\": \"${digest}\"")
  endif()
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 build)
file(READ ${TEMPLATE} worker)
string(REPLACE "@BUILD@" ${build} worker "${worker}")
string(REPLACE "@FILES@" "${list}" worker "${worker}")
string(REPLACE "@DIGESTS@" "{${table}}" worker "${worker}")
file(WRITE ${SITE}/sw.js.new "${worker}")
file(COPY_FILE ${SITE}/sw.js.new ${SITE}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/sw.js.new)
