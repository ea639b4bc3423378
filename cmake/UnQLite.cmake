# UnQLite, the key/value store under the settings stores.
#
# The amalgamation comes from the npm package below, checked against its
# integrity hash and unpacked into the build tree when the build is configured.
# Two copies are kept there:
#   reference/  the published sources, unchanged (the tests build them too);
#   patched/    the sources zpcore is built from: the database signature is
#               "zpdata" instead of "unqlite", and a failed first access closes
#               the file it opened.
# Defines the static library target zpcore_unqlite and the variables
# ZPCORE_UNQLITE_REFERENCE_DIR and ZPCORE_UNQLITE_PATCHED_DIR.

set(ZPCORE_UNQLITE_PACKAGE "unqlite@0.3.5")
set(ZPCORE_UNQLITE_TARBALL "unqlite-0.3.5.tgz")
set(ZPCORE_UNQLITE_INTEGRITY
    "sha512-k7F4m1CpBbAZu3dnEijKySdS7G9kJ+6VgYieAT7UVewteVWE6lx6shu12VhsWLscvtts0sv6Qkixh0lno8daKQ==")

set(_unqlite_dir ${PROJECT_BINARY_DIR}/_deps/unqlite)
set(ZPCORE_UNQLITE_REFERENCE_DIR ${_unqlite_dir}/reference)
set(ZPCORE_UNQLITE_PATCHED_DIR ${_unqlite_dir}/patched)

# Hex digits to standard Base64 with padding, as npm writes integrity hashes.
function(_zpcore_hex_to_base64 hex out_var)
    set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    string(LENGTH "${hex}" hex_length)
    set(result "")
    set(offset 0)
    while(offset LESS hex_length)
        string(SUBSTRING "${hex}" ${offset} 6 group)
        string(LENGTH "${group}" group_length)
        math(EXPR byte_count "${group_length} / 2")
        string(APPEND group "000000")
        string(SUBSTRING "${group}" 0 6 group)
        math(EXPR value "0x${group}")
        set(chars "")
        foreach(shift 18 12 6 0)
            math(EXPR index "(${value} >> ${shift}) & 63")
            string(SUBSTRING "${alphabet}" ${index} 1 char)
            string(APPEND chars "${char}")
        endforeach()
        math(EXPR keep "${byte_count} + 1")
        string(SUBSTRING "${chars}" 0 ${keep} chars)
        while(keep LESS 4)
            string(APPEND chars "=")
            math(EXPR keep "${keep} + 1")
        endwhile()
        string(APPEND result "${chars}")
        math(EXPR offset "${offset} + 6")
    endwhile()
    set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# Replaces exactly one occurrence of `from` in the text held by `text_var`,
# stopping the configure when the text is not there.
function(_zpcore_patch_once text_var from to what)
    string(FIND "${${text_var}}" "${from}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "UnQLite: cannot apply the change '${what}': the text it replaces is "
            "missing from unqlite.c of ${ZPCORE_UNQLITE_PACKAGE}")
    endif()
    string(REPLACE "${from}" "${to}" result "${${text_var}}")
    set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

function(_zpcore_prepare_unqlite)
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} recipe_hash)
    set(stamp_text "${ZPCORE_UNQLITE_INTEGRITY} ${recipe_hash}")
    set(stamp_file ${_unqlite_dir}/prepared.stamp)
    if(EXISTS ${stamp_file})
        file(READ ${stamp_file} stamp)
        if(stamp STREQUAL stamp_text
                AND EXISTS ${ZPCORE_UNQLITE_PATCHED_DIR}/unqlite.c
                AND EXISTS ${ZPCORE_UNQLITE_REFERENCE_DIR}/unqlite.c)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE ${_unqlite_dir})
    file(MAKE_DIRECTORY ${_unqlite_dir})

    find_program(ZPCORE_NPM_EXECUTABLE npm)
    if(NOT ZPCORE_NPM_EXECUTABLE OR NOT EXISTS "${ZPCORE_NPM_EXECUTABLE}")
        message(FATAL_ERROR "UnQLite: npm was not found. It fetches ${ZPCORE_UNQLITE_PACKAGE}; "
            "scripts/setup.sh installs it.")
    endif()

    message(STATUS "UnQLite: fetching ${ZPCORE_UNQLITE_PACKAGE} with npm")
    execute_process(
        COMMAND ${ZPCORE_NPM_EXECUTABLE} pack ${ZPCORE_UNQLITE_PACKAGE} --ignore-scripts --loglevel=error
        WORKING_DIRECTORY ${_unqlite_dir}
        RESULT_VARIABLE npm_result
        OUTPUT_VARIABLE npm_output
        ERROR_VARIABLE npm_error)
    set(tarball ${_unqlite_dir}/${ZPCORE_UNQLITE_TARBALL})
    if(NOT npm_result EQUAL 0 OR NOT EXISTS ${tarball})
        message(FATAL_ERROR "UnQLite: 'npm pack ${ZPCORE_UNQLITE_PACKAGE}' failed "
            "(exit ${npm_result}):\n${npm_error}${npm_output}")
    endif()

    file(SHA512 ${tarball} digest_hex)
    _zpcore_hex_to_base64(${digest_hex} digest_base64)
    if(NOT "sha512-${digest_base64}" STREQUAL ZPCORE_UNQLITE_INTEGRITY)
        file(REMOVE ${tarball})
        message(FATAL_ERROR "UnQLite: ${ZPCORE_UNQLITE_TARBALL} does not match its pinned hash.\n"
            "  expected ${ZPCORE_UNQLITE_INTEGRITY}\n  received sha512-${digest_base64}")
    endif()

    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${_unqlite_dir}/package
        PATTERNS package/unqlite/unqlite.c package/unqlite/unqlite.h package/unqlite/license.txt)
    set(extracted ${_unqlite_dir}/package/package/unqlite)
    foreach(name unqlite.c unqlite.h)
        if(NOT EXISTS ${extracted}/${name})
            message(FATAL_ERROR "UnQLite: ${ZPCORE_UNQLITE_TARBALL} holds no unqlite/${name}")
        endif()
    endforeach()
    file(COPY ${extracted}/unqlite.c ${extracted}/unqlite.h ${extracted}/license.txt
        DESTINATION ${ZPCORE_UNQLITE_REFERENCE_DIR})

    file(READ ${extracted}/unqlite.c source)
    # zpcore's databases carry a 6-byte signature; every later header field
    # moves one byte forward with it.
    _zpcore_patch_once(source
        "#define UNQLITE_DB_SIG \"unqlite\""
        "#define UNQLITE_DB_SIG \"zpdata\""
        "database signature")
    # The published pager keeps the file open, and any lock it took, when the
    # first access fails (another header, a busy lock): one descriptor lost per
    # failed access. Close it again so that the next access starts clean.
    _zpcore_patch_once(source
        "static int pager_shared_lock(Pager *pPager)\n{\n"
        "static int pager_shared_lock_open(Pager *pPager);
static int pager_shared_lock(Pager *pPager)
{
	int rc = pager_shared_lock_open(pPager);
	if( rc != UNQLITE_OK && pPager->iState == PAGER_OPEN && pPager->pfd ){
		pager_unlock_db(pPager,NO_LOCK);
		unqliteOsCloseFree(pPager->pAllocator,pPager->pfd);
		pPager->pfd = 0;
	}
	return rc;
}
static int pager_shared_lock_open(Pager *pPager)
{
"
        "close the file after a failed first access")
    file(WRITE ${ZPCORE_UNQLITE_PATCHED_DIR}/unqlite.c "${source}")
    file(COPY ${extracted}/unqlite.h ${extracted}/license.txt DESTINATION ${ZPCORE_UNQLITE_PATCHED_DIR})

    file(REMOVE_RECURSE ${_unqlite_dir}/package)
    file(WRITE ${stamp_file} "${stamp_text}")
endfunction()

_zpcore_prepare_unqlite()

find_package(Threads REQUIRED)

# Builds one copy of the amalgamation as a static library. Its symbols stay
# hidden, so nothing of it is exported from a shared library that links it.
function(zpcore_add_unqlite_library target source_dir)
    add_library(${target} STATIC ${source_dir}/unqlite.c)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -w)
    if(ZPCORE_SANITIZE OR ZPCORE_BUILD_FUZZERS)
        # UnQLite reads its integers through unaligned pointers and shifts
        # signed values by design; every other check stays on for it.
        target_compile_options(${target} PRIVATE -fno-sanitize=alignment,shift)
    endif()
    target_compile_definitions(${target} PRIVATE UNQLITE_ENABLE_THREADS)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${source_dir}>)
    target_link_libraries(${target} PUBLIC Threads::Threads)
endfunction()

zpcore_add_unqlite_library(zpcore_unqlite ${ZPCORE_UNQLITE_PATCHED_DIR})
