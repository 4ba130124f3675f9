# The key that signs the image and the module. Whatever signs uses ${signing_key_file} and
# ${signing_cert_file}, and depends on both and on the target signing_key.

set(SIGNING_KEY "" CACHE FILEPATH "Private key (PEM) to sign with; default: a development key")
set(SIGNING_CERT "" CACHE FILEPATH "Certificate (PEM) of SIGNING_KEY")

find_program(OPENSSL openssl REQUIRED)

if(SIGNING_KEY AND SIGNING_CERT)
  set(signing_key_file ${SIGNING_KEY})
  set(signing_cert_file ${SIGNING_CERT})
elseif(SIGNING_KEY OR SIGNING_CERT)
  message(FATAL_ERROR "SIGNING_KEY and SIGNING_CERT must be given together")
else()
  set(signing_key_file ${PROJECT_BINARY_DIR}/keys/development.key)
  set(signing_cert_file ${PROJECT_BINARY_DIR}/keys/development.crt)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/keys)
  # openssl creates a private key readable by its owner only.
  add_custom_command(OUTPUT ${signing_key_file} ${signing_cert_file}
    COMMAND ${OPENSSL} genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048
            -out ${signing_key_file}
    COMMAND ${OPENSSL} req -x509 -sha256 -days 3650 -subj "/CN=Quarn development key"
            -key ${signing_key_file} -out ${signing_cert_file}
    COMMENT "Making a development signing key"
    VERBATIM)
endif()

add_custom_target(signing_key DEPENDS ${signing_key_file} ${signing_cert_file})
