# The stand-in host, end to end and on a pseudo-terminal.
