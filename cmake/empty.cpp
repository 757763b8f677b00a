// placeholder for a folder without sources yet
