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

# The update site and its publisher (docs/update.md), and the contacts the About box shows.
set(VANTREL_UPDATE_CHECK_ADDRESS "https://update.vantrel.com/version/" CACHE STRING
    "Default base address of the update site's version files (ends in a slash)")
set(VANTREL_UPDATE_DOWNLOAD_ADDRESS "https://update.vantrel.com/download/" CACHE STRING
    "Default base address of the update site's installers (ends in a slash)")
set(VANTREL_UPDATE_PUBLISHER "Vantrel Software" CACHE STRING
    "Default name of the signer every downloaded installer must carry")
set(VANTREL_WEB_ADDRESS "https://www.vantrel.com/" CACHE STRING "The product's web site, shown in the About box")
set(VANTREL_SUPPORT_PHONE "+1 800 555 0142" CACHE STRING "The support telephone number, shown in the About box")
set(VANTREL_OWNERSHIP_NOTICE "Copyright © 2021 Vantrel Software. All rights reserved." CACHE STRING
    "The ownership notice, one line, shown in the About box")
foreach(_vantrel_text VANTREL_UPDATE_CHECK_ADDRESS VANTREL_UPDATE_DOWNLOAD_ADDRESS VANTREL_UPDATE_PUBLISHER
        VANTREL_WEB_ADDRESS VANTREL_SUPPORT_PHONE VANTREL_OWNERSHIP_NOTICE)
  if("${${_vantrel_text}}" MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${_vantrel_text} may hold no quotes, backslashes or line breaks")
  endif()
endforeach()
