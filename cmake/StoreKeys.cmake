# The keys of the settings stores. Every installation of a deployment uses the
# same pair: the stores prepared for it are written with them.
set(ZPCORE_STORE_VALUE_KEY "0xe12a7076971493d1" CACHE STRING
    "64-bit key of the settings stores' value cipher, as 0x and up to 16 hex digits")
set(ZPCORE_STORE_NAME_KEY "I720m*Q=WR0Jv~3b^\\nToSd8V9&0D" CACHE STRING
    "28-character key of the settings stores' record names: printable ASCII with \\n (a line feed) as its 18th character")

# Checks both keys and writes them into the private header
# <zpcore/core/storekeys_p.h> below `include_dir`.
function(zpcore_generate_store_keys include_dir)
    if(NOT ZPCORE_STORE_VALUE_KEY MATCHES "^0[xX][0-9a-fA-F]+$")
        message(FATAL_ERROR "ZPCORE_STORE_VALUE_KEY must be 0x and hex digits, not '${ZPCORE_STORE_VALUE_KEY}'")
    endif()
    string(LENGTH "${ZPCORE_STORE_VALUE_KEY}" value_length)
    if(value_length GREATER 18)
        message(FATAL_ERROR "ZPCORE_STORE_VALUE_KEY holds more than 64 bits")
    endif()

    string(REPLACE "\\n" "\n" name_key "${ZPCORE_STORE_NAME_KEY}")
    string(HEX "${name_key}" name_hex)
    string(LENGTH "${name_hex}" name_hex_length)
    if(NOT name_hex_length EQUAL 56)
        message(FATAL_ERROR "ZPCORE_STORE_NAME_KEY must be 28 characters long (\\n counts as one)")
    endif()
    set(name_literal "")
    foreach(index RANGE 0 27)
        math(EXPR offset "${index} * 2")
        string(SUBSTRING "${name_hex}" ${offset} 2 byte)
        math(EXPR code "0x${byte}")
        if(index EQUAL 17)
            if(NOT code EQUAL 10)
                message(FATAL_ERROR "ZPCORE_STORE_NAME_KEY must have \\n as its 18th character")
            endif()
        elseif(code LESS 32 OR code GREATER 126)
            message(FATAL_ERROR "ZPCORE_STORE_NAME_KEY must be printable ASCII apart from its 18th character")
        endif()
        string(APPEND name_literal "\\x${byte}")
    endforeach()

    set(ZPCORE_STORE_VALUE_KEY_LITERAL "${ZPCORE_STORE_VALUE_KEY}")
    set(ZPCORE_STORE_NAME_KEY_LITERAL "${name_literal}")
    configure_file(${PROJECT_SOURCE_DIR}/zpcore/core/storekeys_p.h.in
        ${include_dir}/zpcore/core/storekeys_p.h @ONLY)
endfunction()
