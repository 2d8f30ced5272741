# The message database template, compiled into the library.
qt_add_resources(CLNMessageDevezorur clnmessage_template
  PREFIX /CLNMessage
  BASE store/resources
  FILES store/resources/clnMessage.sql)
