"""psd-tools for the interop scripts, or the exit status that makes CTest skip them.

Importing this module exits with 77 when psd-tools (with its numpy and Pillow) is missing, and
quiets psd-tools' warnings about blocks it does not know: those are not our findings.
"""

import logging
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
