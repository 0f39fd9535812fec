"""python -m pixmorf: the pixmorf command."""

import sys

from pixmorf._cli import main

if __name__ == "__main__":
    sys.exit(main())
