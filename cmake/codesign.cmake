# Code signing of the programs the package carries. The build makes its own
# test certificate authority and a code-signing certificate in the name of
# the maker (keys in the build tree, made once per tree, never committed) and
# signs the demo program and uninstaller with osslsigncode. Unless
# QUILL_PUBLISHER_KEYS names the maker's real keys, the installer pins the
# key of that test certificate. The test prefixes trust the test authority
# (tests/prefix.d); nothing else does.
set(QUILL_PUBLISHER_KEYS "" CACHE STRING
    "SHA-256 hashes (hex) of the public keys the programs of the package must be signed with, comma-separated; empty: the build's own test signing key")
set(QUILL_CODESIGN_DIR ${CMAKE_BINARY_DIR}/codesign)

find_program(QUILL_OPENSSL openssl REQUIRED)
find_program(QUILL_OSSLSIGNCODE osslsigncode REQUIRED)

function(_quill_openssl)
  execute_process(COMMAND ${QUILL_OPENSSL} ${ARGN} WORKING_DIRECTORY ${QUILL_CODESIGN_DIR}
                  RESULT_VARIABLE _result OUTPUT_QUIET ERROR_VARIABLE _error)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${_error}")
  endif()
endfunction()

if(NOT EXISTS ${QUILL_CODESIGN_DIR}/signer.spki.der)
  file(MAKE_DIRECTORY ${QUILL_CODESIGN_DIR})
  _quill_openssl(req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -keyout ca.key -out ca.pem
                 -subj "/CN=Quill Test Code Signing Authority"
                 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
  file(WRITE ${QUILL_CODESIGN_DIR}/signer.ext
       "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
  _quill_openssl(req -newkey rsa:2048 -nodes -sha256 -keyout signer.key -out signer.csr
                 -subj "/O=Brindlewick PTE.LTD./CN=Brindlewick PTE.LTD.")
  _quill_openssl(x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256
                 -extfile signer.ext -out signer.pem)
  _quill_openssl(x509 -in signer.pem -pubkey -noout -out signer.pub.pem)
  _quill_openssl(pkey -pubin -in signer.pub.pem -outform der -out signer.spki.der)
  file(REMOVE ${QUILL_CODESIGN_DIR}/signer.csr ${QUILL_CODESIGN_DIR}/signer.ext ${QUILL_CODESIGN_DIR}/ca.srl)
endif()
file(SHA256 ${QUILL_CODESIGN_DIR}/signer.spki.der QUILL_TEST_PUBLISHER_KEY)

if(QUILL_PUBLISHER_KEYS STREQUAL "")
  set(QUILL_PUBLISHER_KEYS_EFFECTIVE ${QUILL_TEST_PUBLISHER_KEY})
else()
  string(TOLOWER "${QUILL_PUBLISHER_KEYS}" QUILL_PUBLISHER_KEYS_EFFECTIVE)
  if(NOT QUILL_PUBLISHER_KEYS_EFFECTIVE MATCHES "^[ ,;]*[0-9a-f]+([ ,;]+[0-9a-f]+)*[ ,;]*$")
    message(FATAL_ERROR "QUILL_PUBLISHER_KEYS must be SHA-256 hashes in hex, separated by commas")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+" _keys "${QUILL_PUBLISHER_KEYS_EFFECTIVE}")
  foreach(_key ${_keys})
    string(LENGTH "${_key}" _length)
    if(NOT _length EQUAL 64)
      message(FATAL_ERROR "QUILL_PUBLISHER_KEYS: ${_key} is not a SHA-256 hash (64 hex digits)")
    endif()
  endforeach()
  list(JOIN _keys "," QUILL_PUBLISHER_KEYS_EFFECTIVE)
endif()

# quill_sign_program(<target>): signs the target's file after each link with
# the build's test signing certificate (its authority included, so that a
# system that trusts the authority can build the chain).
function(quill_sign_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUILL_OSSLSIGNCODE} sign -certs ${QUILL_CODESIGN_DIR}/signer.pem -ac ${QUILL_CODESIGN_DIR}/ca.pem
            -key ${QUILL_CODESIGN_DIR}/signer.key -h sha256 -n Quillmere
            -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
