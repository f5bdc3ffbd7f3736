"""psd-tools for the interop scripts, or the exit status that makes CTest skip them.

Importing this module exits with 77 when psd-tools (with its numpy and Pillow) is missing, and
quiets psd-tools' warnings about blocks it does not know: those are not our findings.
`cli_and_fixtures` reads the scripts' two arguments and skips the same way without a fixture.
"""

import logging
import os
import sys
import warnings

try:
    import numpy  # noqa: F401  (re-exported)
    from PIL import Image  # noqa: F401
    from psd_tools import PSDImage  # noqa: F401
except ImportError:
    print("psd-tools is not installed; skipping")
    sys.exit(77)

logging.disable(logging.WARNING)
warnings.simplefilter("ignore")


def cli_and_fixtures(*names):
    """The CLI and the paths of the named fixtures, from the arguments TESSALY_CLI FIXTURES_DIR;
    exits with 77 when one of the fixtures is missing."""
    cli, fixtures = sys.argv[1], sys.argv[2]
    paths = [os.path.join(fixtures, name) for name in names]
    if not all(os.path.exists(path) for path in paths):
        print("fixture missing; skipping")
        sys.exit(77)
    return (cli, *paths)
