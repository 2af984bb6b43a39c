# Settings of the build: defaults that an installation can override in the machine store.
set(VANTREL_CLOUD_HOST "ftp.vantrelcloud.com" CACHE STRING "Default host of the cloud FTP store")
set(VANTREL_CLOUD_PORT "21" CACHE STRING "Default port of the cloud FTP store")
set(VANTREL_CLOUD_USER_DOMAIN "vantrelcloud.com" CACHE STRING "Default domain of cloud user names")
set(VANTREL_SCRAMBLE_KEY "Vt5-Cloud:Keep-It-Secret!!" CACHE STRING
    "Default key phrase of stored cloud passwords (26 printable characters)")
set(VANTREL_SUPPORT_MAIL_ADDRESS "support@vantrel.com" CACHE STRING "Default support e-mail address")

string(LENGTH "${VANTREL_SCRAMBLE_KEY}" _vantrel_key_length)
if(NOT _vantrel_key_length EQUAL 26 OR VANTREL_SCRAMBLE_KEY MATCHES "[\"\\\\]|[^ -~]")
  message(FATAL_ERROR "VANTREL_SCRAMBLE_KEY must be 26 printable characters without quotes or backslashes")
endif()
