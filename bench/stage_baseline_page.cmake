# Build step of the window benchmark: stages the page as it was at commit COMMIT, with that
# commit's own staging script, into PAGE_DIR. Chromium shows this page in the benchmark, so
# the page's own gains since then count, as they would for a user shown the vendor's page in
# a browser instead. The libraries are the ones npm installed for the build (NPM_DIR) when
# that commit's lock file is today's; else that lock file is installed into WORK first.
#   cmake -DSOURCE=<checkout> -DCOMMIT=<hash> -DWORK=<dir> -DNPM_DIR=<dir> -DPAGE_DIR=<dir>
#         -DNODE=<node> -DNPM=<npm> -DPAGE_SUPPORT_SITE=<address> -DSTAMP=<file> -P stage_baseline_page.cmake
cmake_minimum_required(VERSION 3.25)
find_program(GIT git REQUIRED)
execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --verify --quiet ${COMMIT}^{commit}
                RESULT_VARIABLE missing OUTPUT_QUIET)
if(missing)
  message(FATAL_ERROR "the benchmark's baseline page is staged from commit ${COMMIT}, which ${SOURCE} does not "
                      "hold (a clone without history? fetch it, or set TELLVAN_BASELINE_PAGE_COMMIT)")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree)
execute_process(COMMAND ${GIT} -C ${SOURCE} archive --format=tar --output=${WORK}/tree.tar ${COMMIT}
                        resources/page resources/art resources/package.json resources/package-lock.json
                        cmake/StagePage.cmake
                COMMAND_ERROR_IS_FATAL ANY)
file(ARCHIVE_EXTRACT INPUT ${WORK}/tree.tar DESTINATION ${WORK}/tree)
set(tree ${WORK}/tree)

file(SHA256 ${tree}/resources/package-lock.json then)
file(SHA256 ${NPM_DIR}/package-lock.json now)
set(npm_dir ${NPM_DIR})
if(NOT then STREQUAL now)
  set(npm_dir ${WORK}/npm)
  file(COPY ${tree}/resources/package.json ${tree}/resources/package-lock.json DESTINATION ${npm_dir})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
                  WORKING_DIRECTORY ${npm_dir} COMMAND_ERROR_IS_FATAL ANY)
endif()

file(GLOB_RECURSE inputs ${tree}/resources/page/* ${tree}/resources/art/*)
file(CONFIGURE OUTPUT ${WORK}/settings.cmake CONTENT [[
set(PAGE_SRC "@tree@/resources/page")
set(ART_DIR "@tree@/resources/art")
set(NPM_DIR "@npm_dir@")
set(PAGE_DIR "@PAGE_DIR@")
set(NODE "@NODE@")
set(PAGE_SUPPORT_SITE "@PAGE_SUPPORT_SITE@")
set(STAMP "@STAMP@")
set(INPUTS "@inputs@")
]] @ONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -DSETTINGS=${WORK}/settings.cmake -P ${tree}/cmake/StagePage.cmake
                COMMAND_ERROR_IS_FATAL ANY)
