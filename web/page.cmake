# The browser build: ruleval as a WebAssembly module whose main() the page calls once per run on a fresh
# instance, and the page itself, one self-contained index.html in page/ of the build folder.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
target_link_options(ruleval PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=create_ruleval -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sENVIRONMENT=web,worker
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFORCE_FILESYSTEM=1 -sTOTAL_STACK=1MB
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','ENV']")

file(GLOB page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/editor/*.js
     ${PROJECT_SOURCE_DIR}/web/build_page.mjs)
file(GLOB page_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
list(FILTER page_examples EXCLUDE REGEX "\\.expected_[^/]*$")
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
find_program(NPM_EXECUTABLE NAMES npm REQUIRED)

# The code editor's packages and its bundler, exactly as web/package-lock.json pins them, installed into the
# build folder (the source tree stays untouched) again whenever the lock file changes.
set(editor_packages ${CMAKE_BINARY_DIR}/page-packages)
file(MAKE_DIRECTORY ${editor_packages})
add_custom_command(
  OUTPUT ${editor_packages}/installed.stamp
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/package.json
          ${PROJECT_SOURCE_DIR}/web/package-lock.json ${editor_packages}
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${editor_packages}/installed.stamp
  WORKING_DIRECTORY ${editor_packages}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/package.json ${PROJECT_SOURCE_DIR}/web/package-lock.json
  COMMENT "Installing the page's editor packages")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page/index.html
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/build_page.mjs --glue $<TARGET_FILE:ruleval>
          --wasm $<TARGET_FILE_DIR:ruleval>/ruleval.wasm --web ${PROJECT_SOURCE_DIR}/web
          --modules ${editor_packages}/node_modules
          --out ${CMAKE_BINARY_DIR}/page/index.html ${page_examples}
  DEPENDS ruleval ${page_sources} ${page_examples} ${editor_packages}/installed.stamp
  COMMENT "Assembling page/index.html")
add_custom_target(page ALL DEPENDS ${CMAKE_BINARY_DIR}/page/index.html)
