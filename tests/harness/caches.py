"""The caches Wine's programs fill in a prefix."""
from pathlib import Path


def shader_caches(folder):
    """Mesa's shader caches in folder that hold something: mesa_shader_cache
    (a folder of a file for each shader, Mesa 22 of Debian 12) or
    mesa_shader_cache_db (a database, the default of later Mesas)."""
    folder = Path(folder)
    if not folder.is_dir():
        return []
    return [path for path in folder.iterdir() if path.name.startswith('mesa_shader_cache') and
            ((path.is_dir() and any(path.iterdir())) or (path.is_file() and path.stat().st_size))]
